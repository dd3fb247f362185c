#include "ui/LogLineDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

QString LogLineDelegate::displayText(const QVariant &value, const QLocale &) const
{
    // Not the base class: it would turn line feeds into line separators and
    // format the text through the locale.
    QString text = value.toString();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

bool LogLineDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QToolTip::showText(event->globalPos(), toolTipText(displayText(index.data(), QLocale::c())),
                       view->viewport(), option.rect);
    return true;
}

QString LogLineDelegate::toolTipText(const QString &text)
{
    // Lines of a readable width, broken after a space where there is one. Rich text, so that a
    // line is never wrapped again, with the record's own characters escaped.
    QStringList lines;
    qsizetype start = 0;
    while (text.size() - start > ToolTipColumns) {
        qsizetype cut = text.lastIndexOf(QLatin1Char(' '), start + ToolTipColumns - 1);
        cut = cut > start ? cut + 1 : start + ToolTipColumns;
        lines << text.mid(start, cut - start).toHtmlEscaped();
        start = cut;
    }
    lines << text.mid(start).toHtmlEscaped();
    return QStringLiteral("<table><tr><td style=\"white-space:pre\">%1</td></tr></table>")
        .arg(lines.join(u"<br>"));
}
