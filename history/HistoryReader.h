#pragma once

#include "history/HistoryHourSummary.h"
#include "history/HistorySample.h"
#include "history/SqliteDb.h"

#include <QString>

#include <array>
#include <map>
#include <vector>

class SqliteStatement;

// One point of a chart: a raw reading (minimum, mean and maximum equal) or the
// aggregate of the minute rows in one bucket. Missing readings are HistoryNoValue.
struct HistoryPoint
{
    qint64 time = 0; // start of the bucket, seconds since the epoch
    HistoryValues min{};
    HistoryValues mean{};
    HistoryValues max{};
};

// Reads the history file for the History window, on a connection of its own.
class HistoryReader
{
public:
    explicit HistoryReader(const QString &databasePath);
    ~HistoryReader();
    HistoryReader(const HistoryReader &) = delete;
    HistoryReader &operator=(const HistoryReader &) = delete;

    bool isOpen() const { return m_db.isOpen(); }
    QString errorText() const { return m_error; }

    // Points with from <= time < to, oldest first. bucketSeconds 0 reads the raw rows as
    // they are. Otherwise each point is one bucket of that many seconds (from the epoch on)
    // with its least, mean and greatest readings, the mean weighted by replies: under a
    // minute from the raw rows; from a minute on (a multiple of 60) from the minute rows,
    // and from the hour summary for whole hours when it is a multiple of 3600. Minutes that
    // have no minute row yet (the running one) come from the raw rows.
    std::vector<HistoryPoint> load(qint64 from, qint64 to, int bucketSeconds);

private:
    // Sums per bucket from any of the three tables, for the buckets of [from, to) only.
    class Buckets
    {
    public:
        Buckets(qint64 seconds, qint64 from, qint64 to);
        void add(const SqliteStatement &q);
        std::vector<HistoryPoint> points() const;

    private:
        struct Sums
        {
            HistoryValues min{}, max{}, sum{}, weight{};
        };
        qint64 m_seconds;
        qint64 m_firstKey;
        qint64 m_lastKey;
        std::map<qint64, Sums> m_sums;
    };

    std::vector<HistoryPoint> rawRows(qint64 from, qint64 to);
    void add(Buckets &buckets, const QString &sql, qint64 from, qint64 to);
    bool bindSpan(SqliteStatement &q, qint64 from, qint64 to);
    qint64 scalar(const QString &sql, bool *ok);
    static QString rawRowsSql(qint64 bucket);
    static QString minuteRowsSql(qint64 bucket);
    static QString hourRowsSql(qint64 bucket);

    SqliteDb m_db;
    QString m_error;
    HistoryHourSummary m_summary;
};
