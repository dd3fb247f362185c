/*
 * Enlarges a label's geometry where its text needs more room than the box has.
 */
#include "ui/FitLabel.h"

#include <QFontMetrics>
#include <QLabel>

void growToText(QLabel *label)
{
    QRect box = label->geometry();
    const int needWidth = label->wordWrap() ? box.width() : label->sizeHint().width();
    const int needHeight =
        label->wordWrap() ? label->heightForWidth(box.width()) : label->fontMetrics().height();
    if (needWidth > box.width())
        box.setWidth(needWidth);
    if (needHeight > box.height()) {
        // Read before setHeight, which moves the bottom edge. Top 10, height 10, need 20: centre
        // 14, new top 5.
        const int centre = box.center().y();
        box.setHeight(needHeight);
        box.moveTop(centre - (needHeight - 1) / 2);
    }
    label->setGeometry(box);
}
