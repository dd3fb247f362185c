#pragma once

#include "history/HistoryConfig.h"
#include "history/HistoryHourSummary.h"
#include "history/HistorySample.h"
#include "history/SqliteDb.h"

#include <QString>

#include <vector>

class Clock;
class SqliteStatement;

// Keeps every decoded status reply in the history file. Rows wait in memory and go
// to the file in one transaction when the minute turns or the state bits change, so
// the disk is not touched at every reply; each write also refreshes the minute rows
// it touched and their hours' summary (so that no reader has to build it) and, once
// an hour, starts deleting what is older than the configured times, a slice at each
// reply, so a file grown large never stalls the window.
//
// A file that cannot be opened (held by a backup or another reader at start) or
// written (locked, damaged) costs the batch of that moment, and the next batch tries
// the open or the write again. The failure is written once to System.log (and as a
// warning), and so is the recovery.
class HistoryRecorder
{
public:
    // Rows deleted at most per slice of a purge, per table: some milliseconds of work.
    static constexpr int PurgeSliceRows = 10000;
    // SQLite's page cache for the writer: a bound on what the history holds of the heap.
    static constexpr int WriteCacheKiB = 256;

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
    bool purging() const { return m_purging; }

private:
    bool open();
    bool write();
    bool updateMinutes(qint64 firstMinute, qint64 lastMinute);
    bool purgeSlice();
    bool failed(const SqliteStatement &q);
    void reportFailure(const QString &what);
    void reportRecovery();

    QString m_path;
    HistoryConfig m_config;
    const Clock &m_clock;
    SqliteDb m_db;
    HistoryHourSummary m_summary{m_db};
    std::vector<HistorySample> m_pending;
    int m_lastBits = -1;
    qint64 m_lastPurge = 0;
    bool m_purging = false;
    qint64 m_rawCutoff = 0;    // raw rows before this second go
    qint64 m_minuteCutoff = 0; // minute rows before this minute go
    bool m_failing = false;    // reported, and not yet recovered
    QString m_error;
};
