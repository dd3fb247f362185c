#pragma once

#include "history/HistorySample.h"

#include <QSqlDatabase>
#include <QString>

#include <vector>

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

    // Points with from <= time < to, oldest first. bucketSeconds 0 reads the raw rows;
    // otherwise the minute rows grouped in buckets of that many seconds (a multiple of
    // 60), the mean weighted by each minute's number of replies.
    std::vector<HistoryPoint> load(qint64 from, qint64 to, int bucketSeconds);

private:
    QSqlDatabase m_db;
    QString m_error;
};
