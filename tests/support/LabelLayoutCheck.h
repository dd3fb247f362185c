#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

// The first visible label of `window` whose text is cut off (wider than its box, or taller
// when it wraps), that sticks out of its parent, or that overlaps a sibling control; empty
// when every text shows whole.
inline QString firstCutOrOverlappingLabel(QWidget *window)
{
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisible())
            continue;
        const QString what = label->objectName() + QStringLiteral(" \"") + label->text() + u'"';
        if (!label->text().isEmpty()) {
            const QFontMetrics metrics = label->fontMetrics();
            if (label->wordWrap()) {
                if (label->heightForWidth(label->width()) > label->height())
                    return what + QStringLiteral(" needs more lines than its box holds");
            } else if (metrics.horizontalAdvance(label->text()) > label->width() ||
                       metrics.height() > label->height()) {
                return what + QStringLiteral(" is wider or taller than its box");
            }
        }
        if (!label->parentWidget()->rect().contains(label->geometry()))
            return what + QStringLiteral(" sticks out of ") + label->parentWidget()->objectName();
        for (QObject *other : label->parentWidget()->children()) {
            auto *sibling = qobject_cast<QWidget *>(other);
            if (!sibling || sibling == label || !sibling->isVisible() || sibling->isWindow())
                continue;
            if (sibling->geometry().intersects(label->geometry()))
                return what + QStringLiteral(" overlaps ") + sibling->objectName();
        }
    }
    return {};
}
