#pragma once

#include "history/HistoryConfig.h"
#include "history/HistorySample.h"

#include <QSqlDatabase>
#include <QString>

#include <vector>

class Clock;
class QSqlQuery;

// Keeps every decoded status reply in the history file. Rows wait in memory and go
// to the file in one transaction when the minute turns or the state bits change, so
// the disk is not touched at every reply; each write also refreshes the minute rows
// it touched and, once an hour, deletes what is older than the configured times.
//
// A file that cannot be opened leaves the recorder without history for the run; a
// write that fails (a locked or damaged file) drops its batch and the next batch
// tries again. Either is reported once, as a warning, until a write succeeds again.
class HistoryRecorder
{
public:
    HistoryRecorder(const QString &databasePath, const HistoryConfig &config, const Clock &clock);
    ~HistoryRecorder(); // writes what is waiting
    HistoryRecorder(const HistoryRecorder &) = delete;
    HistoryRecorder &operator=(const HistoryRecorder &) = delete;

    // One reply's readings, stamped with the clock's time.
    void record(const HistoryValues &values, int bits);
    // Writes what is waiting now (the link was lost, the run ends).
    void flush();

    bool isOpen() const { return m_db.isOpen(); }
    qsizetype pendingRows() const { return qsizetype(m_pending.size()); }

private:
    bool write();
    bool updateMinutes(qint64 firstMinute, qint64 lastMinute);
    bool purge(qint64 now);
    bool failed(const QSqlQuery &q);
    void reportFailure(const QString &what);

    HistoryConfig m_config;
    const Clock &m_clock;
    QSqlDatabase m_db;
    std::vector<HistorySample> m_pending;
    int m_lastBits = -1;
    qint64 m_lastPurge = 0;
    bool m_failureReported = false;
    QString m_error;
};
