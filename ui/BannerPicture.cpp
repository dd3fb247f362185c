/*
 * Paints the banner into an image in memory and hands it back as a pixmap. The product name is
 * turned into an outline path, so that one shape serves for the shadow, the gradient fill and the
 * thin bright edge, painted in that order. The rule is placed from the bounds of the finished
 * letters, while the greeting is placed from the banner's lower right corner.
 */
#include "ui/BannerPicture.h"

#include "ui/MainFont.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kSilverLight(238, 240, 245);
const QColor kSilverDark(150, 154, 166);
const QColor kShadow(4, 12, 60);

// Lays the text out at the origin, measures the drawn shape and shifts it, so the visible letters
// are centred rather than their font line box.
QPainterPath centredText(const QString &text, const QFont &font, const QPointF &centre)
{
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF box = path.boundingRect();
    path.translate(centre - box.center());
    return path;
}

// A metallic fill: bright at the top of the letters, darker below their middle.
QLinearGradient silver(const QRectF &box)
{
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0.0, kSilverLight);
    g.setColorAt(0.45, QColor(205, 208, 216));
    g.setColorAt(0.55, kSilverDark);
    g.setColorAt(1.0, QColor(214, 217, 224));
    return g;
}

} // namespace

QPixmap bannerPicture()
{
    QImage image(kBannerSize, QImage::Format_RGB32);
    image.fill(kBannerBlue);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // The name as wide as the banner allows, a little above the middle.
    QFont name = fontOfSize(48);
    name.setBold(true);
    name.setLetterSpacing(QFont::PercentageSpacing, 106);
    const QString product = QStringLiteral("KESTREL MONITOR");
    // The target is 721 * 0.88 = 634.48 pixels. The width grows in proportion to the point size,
    // letter spacing included as it is a percentage, so a name measured at 700 would go from 48 to
    // about 43.5 points.
    const qreal room = kBannerSize.width() * 0.88;
    const qreal wide = QFontMetricsF(name).horizontalAdvance(product);
    name.setPointSizeF(name.pointSizeF() * room / wide);
    const QPointF nameCentre(kBannerSize.width() / 2.0, kBannerSize.height() * 0.42);
    const QPainterPath letters = centredText(product, name, nameCentre);

    p.fillPath(letters.translated(3, 3), kShadow);
    p.fillPath(letters, silver(letters.boundingRect()));
    p.setPen(QPen(QColor(250, 250, 252), 1.0));
    p.drawPath(letters);

    // A silver rule under the name.
    const QRectF nameBox = letters.boundingRect();
    const qreal ruleY = nameBox.bottom() + 18;
    QLinearGradient rule(nameBox.left(), 0, nameBox.right(), 0);
    rule.setColorAt(0.0, kBannerBlue);
    rule.setColorAt(0.5, kSilverLight);
    rule.setColorAt(1.0, kBannerBlue);
    p.fillRect(QRectF(nameBox.left(), ruleY, nameBox.width(), 3), rule);

    QFont greetingFont = fontOfSize(20);
    greetingFont.setItalic(true);
    const QString greeting = QStringLiteral("Welcome!");
    const QFontMetricsF metrics(greetingFont);
    // The point given to drawText is the left end of the baseline, so the descent is taken off to
    // keep descenders 24 pixels above the edge.
    const QPointF baseline(kBannerSize.width() - 28 - metrics.horizontalAdvance(greeting),
                           kBannerSize.height() - 24 - metrics.descent());
    p.setFont(greetingFont);
    p.setPen(kShadow);
    p.drawText(baseline + QPointF(2, 2), greeting);
    p.setPen(kSilverLight);
    p.drawText(baseline, greeting);
    p.end();

    return QPixmap::fromImage(image);
}
