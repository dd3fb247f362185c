#include "history/HistoryReader.h"

#include "history/HistoryDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <atomic>

namespace {

QString newConnectionName()
{
    static std::atomic<int> serial{0};
    return QStringLiteral("kestrel-history-reader-%1").arg(++serial);
}

double value(const QSqlQuery &q, int column)
{
    const QVariant v = q.value(column);
    return v.isNull() ? HistoryNoValue : v.toDouble() / HistoryDatabase::Scale;
}

} // namespace

HistoryReader::HistoryReader(const QString &databasePath)
{
    if (!HistoryDatabase::open(m_db, databasePath, newConnectionName(), &m_error))
        HistoryDatabase::close(m_db);
}

HistoryReader::~HistoryReader()
{
    HistoryDatabase::close(m_db);
}

std::vector<HistoryPoint> HistoryReader::load(qint64 from, qint64 to, int bucketSeconds)
{
    std::vector<HistoryPoint> points;
    if (!m_db.isOpen())
        return points;
    QStringList columns;
    QString sql;
    if (bucketSeconds <= 0) {
        columns << QStringLiteral("t");
        for (int i = 0; i < HistoryQuantityCount; ++i)
            columns << HistoryDatabase::column(i);
        sql = QStringLiteral("SELECT %1 FROM raw WHERE t >= :from AND t < :to ORDER BY t")
                  .arg(columns.join(u", "));
    } else {
        const int minutes = qMax(1, bucketSeconds / 60);
        columns << QStringLiteral("(m / %1) * %2").arg(minutes).arg(minutes * 60);
        for (int i = 0; i < HistoryQuantityCount; ++i) {
            const QString c = HistoryDatabase::column(i);
            columns << QStringLiteral("min(%1_min)").arg(c)
                    << QStringLiteral("sum(%1_mean * n) * 1.0 / sum(CASE WHEN %1_mean IS NULL "
                                      "THEN 0 ELSE n END)")
                           .arg(c)
                    << QStringLiteral("max(%1_max)").arg(c);
        }
        sql = QStringLiteral(
                  "SELECT %1 FROM minute WHERE m >= (:from + 59) / 60 AND m < (:to + 59) / 60 "
                  "GROUP BY m / %2 ORDER BY m")
                  .arg(columns.join(u", "))
                  .arg(minutes);
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        m_error = q.lastError().text();
        return points;
    }
    q.bindValue(QStringLiteral(":from"), from);
    q.bindValue(QStringLiteral(":to"), to);
    if (!q.exec()) {
        m_error = q.lastError().text();
        return points;
    }
    while (q.next()) {
        HistoryPoint p;
        p.time = q.value(0).toLongLong();
        for (int i = 0; i < HistoryQuantityCount; ++i) {
            const auto k = std::size_t(i);
            if (bucketSeconds <= 0) {
                p.min[k] = p.mean[k] = p.max[k] = value(q, 1 + i);
            } else {
                p.min[k] = value(q, 1 + 3 * i);
                p.mean[k] = value(q, 2 + 3 * i);
                p.max[k] = value(q, 3 + 3 * i);
            }
        }
        points.push_back(p);
    }
    return points;
}
