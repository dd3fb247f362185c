#pragma once

#include <QString>

#include <initializer_list>

class SqliteDb;

// Hour rows summed from the minute rows, kept in the history file beside them, so that a
// month or a year is read from a few thousand rows instead of half a million. The recorder
// keeps them as it writes its minutes (keep, followPurge); a reader still checks them, since
// a file written before the recorder kept them has none, or only its newer hours:
//
//   hour_summary(h, rows, <quantity>_min, _sum, _weight, _max ...)
//
// h = t / 3600; rows = the minute rows summed; _sum = the sum of each minute's mean times
// its replies and _weight the replies with a reading, so that hours combine exactly. Only
// complete hours are summed (those before the hour of the newest minute row). Each read
// first brings the summary up to date: new hours are added, hours whose minutes were purged
// are dropped, and a span whose minute count no longer matches (the clock went back and
// minutes were written into summed hours) is summed again.
class HistoryHourSummary
{
public:
    explicit HistoryHourSummary(SqliteDb &db) : m_db(db) {}

    // Brings the hours in [fromHour, toHour) up to date. Returns the first hour not summed
    // (the hours from it on must be read from the minute rows), or fromHour when the summary
    // cannot be used (a read-only file, a writer holding it): then nothing is read from it.
    qint64 refresh(qint64 fromHour, qint64 toHour);

    // For a writer, inside its transaction: sums the hours [fromHour, toHour) again from their
    // minute rows, the running hour too (a reader leaves the newest hour alone).
    bool keep(qint64 fromHour, qint64 toHour);
    // For a writer, inside its transaction, once minutes were purged from the start: the hours
    // left without minutes go, and the hour cut in two is summed again.
    bool followPurge();
    // Why keep or followPurge failed, as SQLite words it.
    QString errorText() const;

    static QString table() { return QStringLiteral("hour_summary"); }

private:
    bool ensureTable();
    bool sumHours(qint64 fromHour, qint64 toHour); // replaces the summed rows of the span
    bool dropPurgedHours(qint64 oldestMinute);
    qint64 scalar(const QString &sql, std::initializer_list<qint64> values, bool *ok);

    SqliteDb &m_db;
    bool m_tableReady = false;
};
