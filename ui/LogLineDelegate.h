#pragma once

#include <QStyledItemDelegate>

// Draws a log line on one row: every record carries a line feed after its
// opening quote, which would otherwise break each row in two. The line feed is
// shown as a space; the row's data stays the line unchanged.
class LogLineDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant &value, const QLocale &locale) const override;
    // A row's tooltip is its record whole (as shown, up to the model's display limit) in lines
    // of at most ToolTipColumns characters, however narrow the list.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    static QString toolTipText(const QString &shownText);

    static constexpr qsizetype ToolTipColumns = 80;
};
