/*
 * Keeps one row per hour, summed in SQL from the minute table. For a reader, refresh drops purged
 * hours, adds new ones and sums a span again when the row counts disagree, all in a transaction of
 * its own, then tells how far the summary can be read. keep and followPurge open no transaction,
 * so their caller must hold one. Sums go through sumHours, which replaces the rows of its span, so
 * an hour summed twice is not counted double.
 */
#include "history/HistoryHourSummary.h"

#include "history/HistoryDatabase.h"
#include "history/HistorySample.h"
#include "history/SqliteDb.h"
#include "history/SqliteStatement.h"

#include <QStringList>

#include <sqlite3.h>

#include <algorithm>

namespace {

// Ends a transaction unless committed: a failed step leaves the summary as it was.
class Transaction
{
public:
    explicit Transaction(SqliteDb &db) : m_db(db), m_open(db.transaction()) {}
    ~Transaction()
    {
        if (m_open)
            m_db.rollback();
    }
    bool isOpen() const { return m_open; }
    bool commit()
    {
        if (!m_open)
            return false;
        // Cleared first, so that the destructor does not roll back a second time. A COMMIT that
        // SQLite refuses, as when the file is busy, can leave the transaction open, hence the
        // rollback below.
        m_open = false;
        if (m_db.commit())
            return true;
        m_db.rollback();
        return false;
    }

private:
    SqliteDb &m_db;
    bool m_open;
};

} // namespace

bool HistoryHourSummary::ensureTable()
{
    if (m_tableReady)
        return true;
    QStringList columns{QStringLiteral("h INTEGER PRIMARY KEY"), QStringLiteral("rows INTEGER")};
    for (int i = 0; i < HistoryQuantityCount; ++i) {
        // sumHours inserts by position, without column names, so this order must stay the same as
        // in its SELECT.
        for (const char *part : {"_min", "_sum", "_weight", "_max"})
            columns << HistoryDatabase::column(i) + QLatin1String(part) +
                           QStringLiteral(" INTEGER");
    }
    m_tableReady = m_db.exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1(%2)").arg(table(), columns.join(u", ")));
    return m_tableReady;
}

qint64 HistoryHourSummary::scalar(const QString &sql, std::initializer_list<qint64> values,
                                  bool *ok)
{
    SqliteStatement q(m_db, sql);
    int i = 0;
    for (const qint64 v : values)
        q.bind(i++, v);
    const bool done = q.next();
    if (ok)
        *ok = done;
    return done ? q.int64(0) : 0;
}

bool HistoryHourSummary::sumHours(qint64 fromHour, qint64 toHour)
{
    QStringList columns{QStringLiteral("m / 60"), QStringLiteral("count(*)")};
    for (int i = 0; i < HistoryQuantityCount; ++i) {
        const QString c = HistoryDatabase::column(i);
        // A minute without a reading has a NULL mean: sum() skips it and the CASE gives it no
        // weight. A mean of 2300 with n 60 beside a NULL with n 10 gives sum 138000 and weight 60,
        // so the hour's mean stays 2300.
        columns << QStringLiteral("min(%1_min)").arg(c) << QStringLiteral("sum(%1_mean * n)").arg(c)
                << QStringLiteral("sum(CASE WHEN %1_mean IS NULL THEN 0 ELSE n END)").arg(c)
                << QStringLiteral("max(%1_max)").arg(c);
    }
    // The old rows go first: h is the primary key, and the INSERT would fail on an hour already
    // there. An hour without minutes ends up with no row.
    SqliteStatement clear(m_db,
                          QStringLiteral("DELETE FROM %1 WHERE h >= ? AND h < ?").arg(table()));
    clear.bind(0, fromHour);
    clear.bind(1, toHour);
    if (!clear.exec())
        return false;
    SqliteStatement fill(m_db, QStringLiteral("INSERT INTO %1 SELECT %2 FROM minute WHERE m >= ? "
                                              "AND m < ? GROUP BY m / 60")
                                   .arg(table(), columns.join(u", ")));
    fill.bind(0, fromHour * 60);
    fill.bind(1, toHour * 60);
    return fill.exec();
}

bool HistoryHourSummary::dropPurgedHours(qint64 oldestMinute)
{
    // Minutes purged from the start: their hours go, the hour cut in two is summed again.
    SqliteStatement purge(m_db, QStringLiteral("DELETE FROM %1 WHERE h < ?").arg(table()));
    purge.bind(0, oldestMinute / 60);
    if (!purge.exec())
        return false;
    // With 125 as the oldest minute, hours 0 and 1 are gone and hour 2 is summed from minutes 125
    // to 179; with 120, hour 2 lost nothing and is left alone.
    return oldestMinute % 60 == 0 || sumHours(oldestMinute / 60, oldestMinute / 60 + 1);
}

QString HistoryHourSummary::errorText() const
{
    return m_db.isOpen() ? QString::fromUtf8(sqlite3_errmsg(m_db.handle())) : QString();
}

bool HistoryHourSummary::keep(qint64 fromHour, qint64 toHour)
{
    return ensureTable() && sumHours(fromHour, toHour);
}

bool HistoryHourSummary::followPurge()
{
    if (!ensureTable())
        return false;
    // For an empty minute table the query gives the minute after the last summed hour: 600 when
    // the largest h is 9, so all hour rows lie below the limit and no hour is cut.
    bool ok = false;
    // With no minute left, no hour is either.
    const qint64 oldestMinute = scalar(
        QStringLiteral("SELECT coalesce(min(m), (SELECT coalesce(max(h), -1) + 1 FROM %1) * 60) "
                       "FROM minute")
            .arg(table()),
        {}, &ok);
    return ok && dropPurgedHours(oldestMinute);
}

qint64 HistoryHourSummary::refresh(qint64 fromHour, qint64 toHour)
{
    bool ok = false;
    const qint64 newestMinute = scalar(QStringLiteral("SELECT max(m) FROM minute"), {}, &ok);
    if (!ok)
        return fromHour;
    // The newest minute's hour may still get minutes: it and what follows are not summed.
    const qint64 summedEnd = std::min(toHour, newestMinute / 60);
    if (summedEnd <= fromHour)
        return fromHour;
    if (!ensureTable())
        return fromHour;
    Transaction transaction(m_db);
    if (!transaction.isOpen())
        return fromHour;

    const qint64 oldestMinute = scalar(QStringLiteral("SELECT min(m) FROM minute"), {}, &ok);
    if (!ok || !dropPurgedHours(oldestMinute))
        return fromHour;

    // The hours that came since the last read.
    const qint64 lastSummed =
        scalar(QStringLiteral("SELECT coalesce(max(h), -1) FROM %1").arg(table()), {}, &ok);
    if (!ok)
        return fromHour;
    // Past the newest hour nothing is new (a damaged file's last hour may be the largest there
    // is, with no next one).
    const qint64 firstNew =
        std::max(std::min(lastSummed, newestMinute / 60) + 1, oldestMinute / 60);
    // With 7 as the last summed hour, 3 the oldest and 10 the newest, hours 8 and 9 are summed; an
    // empty summary starts at hour 3.
    if (firstNew < newestMinute / 60 && !sumHours(firstNew, newestMinute / 60))
        return fromHour;

    // Minutes written into hours already summed: the span is summed again.
    const qint64 minutes =
        scalar(QStringLiteral("SELECT count(*) FROM minute WHERE m >= ? AND m < ?"),
               {fromHour * 60, summedEnd * 60}, &ok);
    if (!ok)
        return fromHour;
    const qint64 summed = scalar(
        QStringLiteral("SELECT coalesce(sum(rows), 0) FROM %1 WHERE h >= ? AND h < ?").arg(table()),
        {fromHour, summedEnd}, &ok);
    if (!ok || (minutes != summed && !sumHours(fromHour, summedEnd)))
        return fromHour;
    return transaction.commit() ? summedEnd : fromHour;
}
