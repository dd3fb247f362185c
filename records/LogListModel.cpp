/*
 * Presents a log's lines to Qt item views as a flat, one-column list, decoding a line only when
 * data() is asked for it.
 */
#include "records/LogListModel.h"

#include <limits>

LogListModel::LogListModel(QObject *parent) : QAbstractListModel(parent) {}

void LogListModel::load(const QString &path)
{
    // Views drop their old indexes and row count at the reset, so the lines change only inside it.
    beginResetModel();
    m_lines.load(path);
    endResetModel();
}

void LogListModel::clear()
{
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

QModelIndex LogListModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || column != 0 || row < 0 || qsizetype(row) >= m_lines.count())
        return {};
    return createIndex(row, column);
}

int LogListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Item views count rows in int; a log beyond that shows its first 2^31 - 1 lines.
    return int(qMin<qsizetype>(m_lines.count(), std::numeric_limits<int>::max()));
}

QVariant LogListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0)
        return {};
    if (role == LineRole)
        return m_lines.text(index.row());
    if (role != Qt::DisplayRole)
        return {};
    // At most 2 * 4000 + 1 = 8001 bytes of the line are decoded, however long it is.
    bool cut = false;
    QString text = m_lines.text(index.row(), DisplayLimit, &cut);
    if (cut)
        text += QChar(0x2026); // "…"
    return text;
}
