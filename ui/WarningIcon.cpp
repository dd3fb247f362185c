/*
 * Draws the whole sign in fixed units and lets the painter's scale fit it to the requested size,
 * so the outline grows along with the shapes.
 */
#include "ui/WarningIcon.h"

#include <QPainter>
#include <QPainterPath>

QPixmap warningIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);

    // Drawn in a 32-unit box; the outline keeps the triangle visible on a yellow window.
    QPainterPath triangle;
    triangle.moveTo(16, 1.5);
    triangle.lineTo(30.5, 29.5);
    triangle.lineTo(1.5, 29.5);
    triangle.closeSubpath();
    // Half the pen lies outside the path: the base at 29.5 reaches 30.5, still inside the 32
    // units.
    QPen outline(Qt::black, 2);
    outline.setJoinStyle(Qt::RoundJoin);
    p.setPen(outline);
    p.setBrush(QColor(255, 255, 0));
    p.drawPath(triangle);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    QPainterPath bar;
    // The bar narrows from 4 units to 2, centred like the dot on x = 16.
    bar.moveTo(14, 10);
    bar.lineTo(18, 10);
    bar.lineTo(17, 21);
    bar.lineTo(15, 21);
    bar.closeSubpath();
    p.drawPath(bar);
    p.drawEllipse(QRectF(14.25, 23, 3.5, 3.5));
    return pixmap;
}
