/*
 * Paints the tray's pictures: a coloured disc first, then a white sign over it. Every measure is a
 * fraction of the side length, so the same code serves each size the tray icon asks for.
 */
#include "ui/TrayPicture.h"

#include <QPainter>
#include <QPainterPath>

QColor trayColour(DesktopStatus::Condition condition)
{
    // Low battery and UPS fault share the red, and only the sign tells them apart. The grey after
    // the switch serves a lost link and also a value outside the enumeration.
    switch (condition) {
    case DesktopStatus::Condition::OnMains:
        return QColor(0x2e, 0x7d, 0x32);
    case DesktopStatus::Condition::OnBattery:
        return QColor(0xef, 0x8f, 0x00);
    case DesktopStatus::Condition::BatteryLow:
    case DesktopStatus::Condition::UpsFault:
        return QColor(0xc6, 0x28, 0x28);
    case DesktopStatus::Condition::LinkLost:
        break;
    }
    return QColor(0x75, 0x75, 0x75);
}

namespace {

// `level` is the filled share of the battery, from 0 to 1; it is not clamped, so a larger value
// would draw past the outline.
void drawBattery(QPainter &p, qreal s, qreal level)
{
    const QRectF body(s * 0.25, s * 0.36, s * 0.44, s * 0.28);
    p.setPen(QPen(Qt::white, s * 0.05));
    p.setBrush(Qt::NoBrush);
    p.drawRect(body);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The outline's pen reaches 0.025 beyond the body, so a terminal starting at 0.02 joins it
    // without a gap.
    p.drawRect(QRectF(body.right() + s * 0.02, s * 0.44, s * 0.06, s * 0.12));
    // The inset clears the inner half of the outline and leaves a thin gap around the charge. At
    // size 100 the body is 44 wide and 32 remain inside: level 0.2 fills 6.4 of them, level 1.0
    // all 32.
    const qreal inset = s * 0.06;
    p.drawRect(QRectF(body.left() + inset, body.top() + inset, (body.width() - 2 * inset) * level,
                      body.height() - 2 * inset));
}

} // namespace

QImage trayPicture(DesktopStatus::Condition condition, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so the corners outside the disc must be cleared.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(trayColour(condition));
    p.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));

    switch (condition) {
    case DesktopStatus::Condition::OnMains: {
        // A plug: two pins over a body with a cord below.
        p.setBrush(Qt::white);
        p.drawRect(QRectF(s * 0.38, s * 0.2, s * 0.07, s * 0.16));
        p.drawRect(QRectF(s * 0.55, s * 0.2, s * 0.07, s * 0.16));
        p.drawRoundedRect(QRectF(s * 0.3, s * 0.36, s * 0.4, s * 0.24), s * 0.06, s * 0.06);
        p.drawRect(QRectF(s * 0.46, s * 0.6, s * 0.08, s * 0.2));
        break;
    }
    case DesktopStatus::Condition::OnBattery:
        drawBattery(p, s, 1.0);
        break;
    case DesktopStatus::Condition::BatteryLow:
        drawBattery(p, s, 0.2);
        break;
    case DesktopStatus::Condition::UpsFault:
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(s * 0.44, s * 0.2, s * 0.12, s * 0.42), s * 0.04, s * 0.04);
        p.drawEllipse(QRectF(s * 0.43, s * 0.68, s * 0.14, s * 0.14));
        break;
    case DesktopStatus::Condition::LinkLost:
        p.setPen(QPen(Qt::white, s * 0.11, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.32, s * 0.32), QPointF(s * 0.68, s * 0.68));
        p.drawLine(QPointF(s * 0.68, s * 0.32), QPointF(s * 0.32, s * 0.68));
        break;
    }
    return image;
}
