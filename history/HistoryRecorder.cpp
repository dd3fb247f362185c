#include "history/HistoryRecorder.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryLog.h"
#include "history/SqliteStatement.h"
#include "platform/Clock.h"
#include "records/EventLog.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

namespace {

constexpr qint64 kPurgeEverySeconds = 3600;

void bindStored(SqliteStatement &q, int index, double value)
{
    if (std::isnan(value))
        q.bindNull(index); // a missing reading
    else
        q.bind(index, qint64(std::nearbyint(value * HistoryDatabase::Scale)));
}

QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(u',');
}

// A stored second as the developer's trace shows it.
QString isoTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(Qt::ISODate);
}

} // namespace

HistoryRecorder::HistoryRecorder(const QString &databasePath, const HistoryConfig &config,
                                 const Clock &clock)
    : m_path(databasePath), m_config(config), m_clock(clock)
{
    if (!open())
        reportFailure(QStringLiteral("cannot open %1 (%2)").arg(m_path, m_error));
}

HistoryRecorder::~HistoryRecorder()
{
    flush();
}

bool HistoryRecorder::open()
{
    if (!HistoryDatabase::open(m_db, m_path, &m_error))
        return false;
    // The writer only appends at the tables' ends and purges at their starts, a few pages at a
    // time; SQLite's default cache would keep every page it has seen, up to 2 MB of a
    // service's heap after a day or two.
    if (m_db.exec(QStringLiteral("PRAGMA cache_size=-%1").arg(WriteCacheKiB)))
        return true;
    m_error = m_db.errorText();
    m_db.close();
    return false;
}

void HistoryRecorder::record(const HistoryValues &values, int bits)
{
    const qint64 now = m_clock.secondsSinceEpoch();
    if (!m_pending.empty() && now / 60 != m_pending.front().time / 60)
        flush();
    m_pending.push_back({now, values, bits});
    // A change of state goes to the file at once, so the history shows it even when
    // the program ends before the minute does.
    if (bits != m_lastBits) {
        m_lastBits = bits;
        flush();
    } else if (m_purging && m_db.isOpen() && !m_failing) {
        purgeSlice(); // a slice that fails is taken again at the next reply
    }
}

void HistoryRecorder::flush()
{
    if (m_pending.empty())
        return;
    // A file that would not open at start (or later) is tried again with each batch.
    const bool retry = m_failing;
    if (!m_db.isOpen() && !open()) {
        qCDebug(lcHistory, "batch of %zu rows dropped: %s: %s", m_pending.size(),
                retry ? "the file still does not open" : "cannot open", qUtf8Printable(m_error));
        reportFailure(QStringLiteral("cannot open %1 (%2)").arg(m_path, m_error));
    } else if (write()) {
        qCDebug(lcHistory, "batch of %zu rows written%s, %s to %s%s", m_pending.size(),
                retry ? " after a failure" : "", qUtf8Printable(isoTime(m_pending.front().time)),
                qUtf8Printable(isoTime(m_pending.back().time)),
                m_purging ? "; a purge goes on" : "");
        reportRecovery();
    } else {
        qCDebug(lcHistory, "batch of %zu rows dropped: %s: %s", m_pending.size(),
                retry ? "writing still fails" : "cannot write", qUtf8Printable(m_error));
        reportFailure(QStringLiteral("cannot write %1 (%2)").arg(m_path, m_error));
    }
    // A batch that failed is dropped: holding it would grow without bound while the
    // file stays locked.
    m_pending.clear();
}

bool HistoryRecorder::write()
{
    if (!m_db.transaction()) {
        m_error = m_db.errorText();
        return false;
    }
    bool ok = true;
    {
        SqliteStatement insert(m_db, QStringLiteral("INSERT OR REPLACE INTO raw VALUES(%1)")
                                         .arg(placeholders(HistoryQuantityCount + 2)));
        for (auto s = m_pending.begin(); ok && s != m_pending.end(); ++s) {
            insert.bind(0, s->time);
            for (int i = 0; i < HistoryQuantityCount; ++i)
                bindStored(insert, i + 1, s->values[std::size_t(i)]);
            insert.bind(HistoryQuantityCount + 1, s->bits);
            ok = insert.exec();
        }
        if (!ok)
            m_error = insert.errorText();
    }
    const qint64 firstMinute = m_pending.front().time / 60;
    const qint64 lastMinute = m_pending.back().time / 60;
    ok = ok && updateMinutes(firstMinute, lastMinute);
    if (ok && !m_summary.keep(firstMinute / 60, lastMinute / 60 + 1)) {
        m_error = m_summary.errorText();
        ok = false;
    }
    const qint64 now = m_clock.secondsSinceEpoch();
    if (ok && !m_purging && (m_lastPurge == 0 || now - m_lastPurge >= kPurgeEverySeconds)) {
        m_purging = true;
        m_lastPurge = now;
        m_rawCutoff = now - qint64(m_config.rawHours) * 3600;
        m_minuteCutoff = (now - qint64(m_config.minuteDays) * 86400) / 60;
        qCDebug(lcHistory, "purge begins: raw rows before %s and minute rows before %s go",
                qUtf8Printable(isoTime(m_rawCutoff)), qUtf8Printable(isoTime(m_minuteCutoff * 60)));
    }
    if (ok && m_purging)
        ok = purgeSlice();
    if (ok && m_db.commit())
        return true;
    if (ok)
        m_error = m_db.errorText();
    m_db.rollback();
    return false;
}

bool HistoryRecorder::updateMinutes(qint64 firstMinute, qint64 lastMinute)
{
    // Aggregated from the raw rows rather than from the batch: a minute split by a
    // state change, or by a restart, is summed whole.
    QStringList parts{QStringLiteral("t / 60"), QStringLiteral("count(*)")};
    for (int i = 0; i < HistoryQuantityCount; ++i) {
        const QString c = HistoryDatabase::column(i);
        parts << QStringLiteral("min(%1)").arg(c)
              << QStringLiteral("CAST(round(avg(%1)) AS INTEGER)").arg(c)
              << QStringLiteral("max(%1)").arg(c);
    }
    SqliteStatement q(m_db, QStringLiteral("SELECT %1, group_concat(DISTINCT bits) FROM raw "
                                           "WHERE t >= ? AND t < ? GROUP BY t / 60")
                                .arg(parts.join(u", ")));
    q.bind(0, firstMinute * 60);
    q.bind(1, (lastMinute + 1) * 60);
    SqliteStatement put(m_db, QStringLiteral("INSERT OR REPLACE INTO minute VALUES(%1)")
                                  .arg(placeholders(2 + 3 * HistoryQuantityCount + 1)));
    if (!put.isValid())
        return failed(put);
    const int columns = 2 + 3 * HistoryQuantityCount;
    while (q.next()) {
        // Whole numbers all: the minute, the count, and the least, rounded mean and
        // greatest tenths, NULL where the minute had no reading.
        for (int c = 0; c < columns; ++c) {
            if (q.isNull(c))
                put.bindNull(c);
            else
                put.bind(c, q.int64(c));
        }
        // Every state the minute went through.
        int bits = 0;
        for (const QString &b : q.text(columns).split(u',', Qt::SkipEmptyParts))
            bits |= b.toInt();
        put.bind(columns, bits);
        if (!put.exec())
            return failed(put);
    }
    return q.failed() ? failed(q) : true;
}

bool HistoryRecorder::purgeSlice()
{
    // Oldest first, by the primary key, so each slice costs the same however many rows
    // are old: one DELETE of millions of rows held the window for seconds.
    std::array<long long, 2> deleted{};
    std::size_t n = 0;
    for (const auto &[table, key, cutoff] :
         {std::tuple{"raw", "t", m_rawCutoff}, std::tuple{"minute", "m", m_minuteCutoff}}) {
        SqliteStatement q(m_db,
                          QStringLiteral("DELETE FROM %1 WHERE %2 IN "
                                         "(SELECT %2 FROM %1 WHERE %2 < ? ORDER BY %2 LIMIT %3)")
                              .arg(QLatin1String(table), QLatin1String(key))
                              .arg(PurgeSliceRows));
        q.bind(0, cutoff);
        if (!q.exec())
            return failed(q);
        deleted[n++] = q.changes();
    }
    if (deleted[1] > 0 && !m_summary.followPurge()) {
        m_error = m_summary.errorText();
        return false;
    }
    if (std::max(deleted[0], deleted[1]) < PurgeSliceRows)
        m_purging = false;
    qCDebug(lcHistory, "purge slice: %lld raw and %lld minute rows deleted, %s", deleted[0],
            deleted[1], m_purging ? "more at the next reply" : "done");
    return true;
}

bool HistoryRecorder::failed(const SqliteStatement &q)
{
    m_error = q.errorText();
    return false;
}

void HistoryRecorder::reportFailure(const QString &what)
{
    if (m_failing)
        return;
    m_failing = true;
    qWarning().noquote() << "history:" << what;
    WriteLog(QStringLiteral("History not kept: %1").arg(what), Priority::Err);
}

void HistoryRecorder::reportRecovery()
{
    if (!m_failing)
        return;
    m_failing = false;
    WriteLog(QStringLiteral("History kept again in %1").arg(m_path));
}
