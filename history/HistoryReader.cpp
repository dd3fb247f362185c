/*
 * Reads a span of the history as chart points, either raw rows as they are or buckets put together
 * from up to three tables. For buckets, load cuts the span into whole hours, the minutes around
 * them and the newest seconds, and reads each piece with its own grouped query. The queries share
 * one column layout, which Buckets::add relies on. Buckets keeps sums and weights and divides only
 * in points(), so a bucket fed from several tables still gets a properly weighted mean.
 */
#include "history/HistoryReader.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryHourSummary.h"
#include "history/SqliteStatement.h"

#include <QStringList>

#include <algorithm>

namespace {

double value(const SqliteStatement &q, int column)
{
    return q.isNull(column) ? HistoryNoValue : q.real(column) / HistoryDatabase::Scale;
}

// The columns every grouped read gives, after the bucket's number: per quantity its least
// value, the sum of its readings (weighted), their weight and its greatest value.
QString groupedSql(const QString &key, const QString &table, const QString &order,
                   const char *minimum, const char *sum, const char *weight, const char *maximum)
{
    // Buckets::add finds quantity i at column 1 + 4 * i, so the key must stay first and the four
    // parts in this order.
    QStringList columns{key};
    for (int i = 0; i < HistoryQuantityCount; ++i) {
        const QString c = HistoryDatabase::column(i);
        for (const char *part : {minimum, sum, weight, maximum})
            columns << QString::fromLatin1(part).arg(c);
    }
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 >= ? AND %3 < ? GROUP BY 1")
        .arg(columns.join(u", "), table, order);
}

} // namespace

QString HistoryReader::rawRowsSql(qint64 bucket)
{
    return groupedSql(QStringLiteral("t / %1").arg(bucket), QStringLiteral("raw"),
                      QStringLiteral("t"), "min(%1)", "sum(%1)", "count(%1)", "max(%1)");
}

QString HistoryReader::minuteRowsSql(qint64 bucket)
{
    return groupedSql(QStringLiteral("m * 60 / %1").arg(bucket), QStringLiteral("minute"),
                      QStringLiteral("m"), "min(%1_min)", "sum(%1_mean * n)",
                      "sum(CASE WHEN %1_mean IS NULL THEN 0 ELSE n END)", "max(%1_max)");
}

QString HistoryReader::hourRowsSql(qint64 bucket)
{
    return groupedSql(QStringLiteral("h * 3600 / %1").arg(bucket), HistoryHourSummary::table(),
                      QStringLiteral("h"), "min(%1_min)", "sum(%1_sum)", "sum(%1_weight)",
                      "max(%1_max)");
}

// C++ division rounds toward zero, so a negative start with a remainder is moved one bucket down:
// -1 / 60 gives 0 and becomes -1. The end is exclusive: with 60-second buckets, to = 120 makes 1
// the last key, not 2.
HistoryReader::Buckets::Buckets(qint64 seconds, qint64 from, qint64 to)
    : m_seconds(seconds), m_firstKey(from / seconds - (from % seconds < 0 ? 1 : 0)),
      m_lastKey((to - 1) / seconds)
{
}

void HistoryReader::Buckets::add(const SqliteStatement &q)
{
    // A damaged file can give rows outside the span asked for (its index no longer in order):
    // they are left out rather than drawn far off the chart.
    const qint64 key = q.int64(0);
    if (key < m_firstKey || key > m_lastKey)
        return;
    Sums &s = m_sums[key];
    for (int i = 0; i < HistoryQuantityCount; ++i) {
        const auto k = std::size_t(i);
        const int c = 1 + 4 * i;
        // No weight means the row has no reading of this quantity, and its least and greatest
        // values are NULL.
        if (q.isNull(c + 2) || q.int64(c + 2) == 0)
            continue;
        const double lo = q.real(c);
        const double hi = q.real(c + 3);
        // The first reading sets both limits. Compared with the initial zeros instead, a quantity
        // that stays near 230 would show a minimum of 0.
        if (s.weight[k] == 0) {
            s.min[k] = lo;
            s.max[k] = hi;
        } else {
            s.min[k] = std::min(s.min[k], lo);
            s.max[k] = std::max(s.max[k], hi);
        }
        s.sum[k] += q.real(c + 1);
        s.weight[k] += q.real(c + 2);
    }
}

std::vector<HistoryPoint> HistoryReader::Buckets::points() const
{
    std::vector<HistoryPoint> out;
    out.reserve(m_sums.size());
    for (const auto &[key, s] : m_sums) {
        HistoryPoint p;
        p.time = key * m_seconds;
        for (std::size_t k = 0; k < std::size_t(HistoryQuantityCount); ++k) {
            if (s.weight[k] == 0) {
                p.min[k] = p.mean[k] = p.max[k] = HistoryNoValue;
                continue;
            }
            p.min[k] = s.min[k] / HistoryDatabase::Scale;
            p.max[k] = s.max[k] / HistoryDatabase::Scale;
            p.mean[k] = s.sum[k] / s.weight[k] / HistoryDatabase::Scale;
        }
        out.push_back(p);
    }
    return out;
}

HistoryReader::HistoryReader(const QString &databasePath) : m_summary(m_db)
{
    HistoryDatabase::open(m_db, databasePath, &m_error);
}

HistoryReader::~HistoryReader() = default;

std::vector<HistoryPoint> HistoryReader::load(qint64 from, qint64 to, int bucketSeconds)
{
    if (!m_db.isOpen())
        return {};
    if (bucketSeconds <= 0)
        return rawRows(from, to);

    Buckets buckets(bucketSeconds, from, to);
    const qint64 b = bucketSeconds;
    qint64 rawFrom = from;
    if (bucketSeconds >= 60) {
        // The minutes after the newest minute row (the running one; all of them until the
        // first minute has ended) are read from the raw rows.
        bool ok = false;
        const qint64 newestMinute =
            scalar(QStringLiteral("SELECT coalesce(max(m), -1) FROM minute"), &ok);
        if (!ok)
            return {};
        // A minute belongs to the span by its start: from 125 to 250 takes minutes 3 and 4, the
        // latter whole although it ends after the span.
        const qint64 minuteFrom = (from + 59) / 60;
        // A damaged file's newest minute can be any number: one before the span reads as none.
        const qint64 minuteTo =
            std::max(std::min((to + 59) / 60 - 1, newestMinute), minuteFrom - 2) + 1;
        // Raw rows take over where the minute rows end. Without minute rows, from = 125 gives
        // minuteFrom 3 and minuteTo 2, so the minute reads are empty and max() keeps rawFrom at
        // 125. A minuteTo of 3 would lose the seconds 125 to 179.
        rawFrom = std::max(from, minuteTo * 60);
        qint64 hourFrom = minuteTo;
        qint64 hourTo = minuteTo;
        // An hour row cannot be divided among smaller buckets, so the summary serves only buckets
        // of whole hours.
        if (bucketSeconds % 3600 == 0 && minuteFrom < minuteTo) {
            hourFrom = (minuteFrom + 59) / 60;
            hourTo = m_summary.refresh(hourFrom, minuteTo / 60);
            if (hourTo > hourFrom)
                add(buckets, hourRowsSql(b), hourFrom, hourTo);
            hourFrom *= 60;
            hourTo = std::max(hourTo * 60, hourFrom);
        }
        // The minutes before the summed hours and after them.
        add(buckets, minuteRowsSql(b), minuteFrom, std::min(hourFrom, minuteTo));
        // For minutes 125 to 604 with hours 3 to 9 summed, the minute rows give 125 to 179 and 600
        // to 604. When refresh returns its first hour, both limits are 180 and the two reads cover
        // everything; without the hour branch the first read does.
        add(buckets, minuteRowsSql(b), std::max(hourTo, minuteFrom), minuteTo);
    }
    add(buckets, rawRowsSql(b), rawFrom, to);
    return buckets.points();
}

std::vector<HistoryPoint> HistoryReader::rawRows(qint64 from, qint64 to)
{
    std::vector<HistoryPoint> points;
    QStringList columns{QStringLiteral("t")};
    for (int i = 0; i < HistoryQuantityCount; ++i)
        columns << HistoryDatabase::column(i);
    SqliteStatement q(m_db, QStringLiteral("SELECT %1 FROM raw WHERE t >= ? AND t < ? ORDER BY t")
                                .arg(columns.join(u", ")));
    if (!bindSpan(q, from, to))
        return points;
    while (q.next()) {
        HistoryPoint p;
        p.time = q.int64(0);
        if (p.time < from || p.time >= to)
            continue;
        for (int i = 0; i < HistoryQuantityCount; ++i) {
            const auto k = std::size_t(i);
            p.min[k] = p.mean[k] = p.max[k] = value(q, 1 + i);
        }
        points.push_back(p);
    }
    if (q.failed())
        m_error = q.errorText();
    const auto earlier = [](const HistoryPoint &a, const HistoryPoint &b) {
        return a.time < b.time;
    };
    // Rows normally arrive in order, so the check costs one pass; the sort is for a damaged file
    // whose index gives them out of order.
    if (!std::is_sorted(points.cbegin(), points.cend(), earlier))
        std::stable_sort(points.begin(), points.end(), earlier);
    return points;
}

bool HistoryReader::bindSpan(SqliteStatement &q, qint64 from, qint64 to)
{
    if (!q.isValid()) {
        m_error = q.errorText();
        return false;
    }
    q.bind(0, from);
    q.bind(1, to);
    return true;
}

qint64 HistoryReader::scalar(const QString &sql, bool *ok)
{
    SqliteStatement q(m_db, sql);
    *ok = q.next();
    if (!*ok)
        m_error = q.errorText();
    return *ok ? q.int64(0) : 0;
}

void HistoryReader::add(Buckets &buckets, const QString &sql, qint64 from, qint64 to)
{
    // load counts on this for the pieces of a span that turn out empty or reversed.
    if (from >= to)
        return;
    SqliteStatement q(m_db, sql);
    if (!bindSpan(q, from, to))
        return;
    while (q.next())
        buckets.add(q);
    // next() returning false ends the loop after the last row and after an error alike, so the
    // error is asked for here. Rows added before it stay in the buckets.
    if (q.failed())
        m_error = q.errorText();
}
