#pragma once

#include "records/LogLines.h"

#include <QAbstractListModel>

// The log viewer's rows: one per line of System.log as read at opening, oldest
// first. The display text of a row is its line unchanged, up to DisplayLimit
// characters: a longer line shows that many and an ellipsis, since laying out a
// line of megabytes would stall the window. LineRole gives every line whole.
class LogListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role
    {
        LineRole = Qt::UserRole,
    };
    static constexpr qsizetype DisplayLimit = 4000;

    explicit LogListModel(QObject *parent = nullptr);

    void load(const QString &path);
    void clear();

    // As the base class's, without its three virtual calls: the view asks for the
    // index of every row of a million-line log when it lays the list out.
    QModelIndex index(int row, int column = 0, const QModelIndex &parent = {}) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    LogLines m_lines;
};
