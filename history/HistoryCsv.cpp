/*
 * Writes history points as CSV text in one pass: the header and the rows loop over the quantities
 * in the same index order, which keeps each value under its own column name.
 */
#include "history/HistoryCsv.h"

#include "history/HistoryDatabase.h"

#include <QDateTime>

#include <cmath>

namespace {

QByteArray number(double v)
{
    // QByteArray::number ignores the locale, so 230 gives "230.0" everywhere and no decimal comma
    // can split a field.
    return std::isnan(v) ? QByteArray() : QByteArray::number(v, 'f', 1);
}

} // namespace

QByteArray historyCsv(const std::vector<HistoryPoint> &points, qint64 from, qint64 to)
{
    QByteArray csv("time");
    for (int i = 0; i < HistoryQuantityCount; ++i) {
        const QByteArray c = HistoryDatabase::column(i).toLatin1();
        csv += ',' + c + "_min," + c + "_mean," + c + "_max";
    }
    csv += "\r\n";
    for (const HistoryPoint &p : points) {
        if (p.time < from || p.time >= to)
            continue;
        csv += QDateTime::fromSecsSinceEpoch(p.time)
                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                   .toLatin1();
        for (std::size_t k = 0; k < std::size_t(HistoryQuantityCount); ++k)
            csv += ',' + number(p.min[k]) + ',' + number(p.mean[k]) + ',' + number(p.max[k]);
        csv += "\r\n";
    }
    return csv;
}
