#include "history/HistoryRecorder.h"

#include "history/HistoryDatabase.h"
#include "platform/Clock.h"
#include "records/EventLog.h"

#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <tuple>

namespace {

constexpr qint64 kPurgeEverySeconds = 3600;

QString newConnectionName()
{
    static std::atomic<int> serial{0};
    return QStringLiteral("kestrel-history-writer-%1").arg(++serial);
}

QVariant stored(double value)
{
    if (std::isnan(value))
        return QVariant(QMetaType(QMetaType::LongLong)); // NULL
    return QVariant(qint64(std::nearbyint(value * HistoryDatabase::Scale)));
}

QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(u',');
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
    HistoryDatabase::close(m_db);
}

bool HistoryRecorder::open()
{
    if (HistoryDatabase::open(m_db, m_path, newConnectionName(), &m_error))
        return true;
    HistoryDatabase::close(m_db);
    return false;
}

void HistoryRecorder::record(const HistoryValues &values, int bits)
{
    const qint64 now = m_clock.now().toSecsSinceEpoch();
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
    if (!m_db.isOpen() && !open())
        reportFailure(QStringLiteral("cannot open %1 (%2)").arg(m_path, m_error));
    else if (write())
        reportRecovery();
    else
        reportFailure(QStringLiteral("cannot write %1 (%2)").arg(m_path, m_error));
    // A batch that failed is dropped: holding it would grow without bound while the
    // file stays locked.
    m_pending.clear();
}

bool HistoryRecorder::write()
{
    if (!m_db.transaction()) {
        m_error = m_db.lastError().text();
        return false;
    }
    QSqlQuery insert(m_db);
    bool ok = insert.prepare(QStringLiteral("INSERT OR REPLACE INTO raw VALUES(%1)")
                                 .arg(placeholders(HistoryQuantityCount + 2)));
    for (const HistorySample &s : m_pending) {
        if (!ok)
            break;
        insert.bindValue(0, s.time);
        for (int i = 0; i < HistoryQuantityCount; ++i)
            insert.bindValue(i + 1, stored(s.values[std::size_t(i)]));
        insert.bindValue(HistoryQuantityCount + 1, s.bits);
        ok = insert.exec();
    }
    if (!ok)
        m_error = insert.lastError().text();
    insert.finish();
    ok = ok && updateMinutes(m_pending.front().time / 60, m_pending.back().time / 60);
    const qint64 now = m_clock.now().toSecsSinceEpoch();
    if (ok && !m_purging && (m_lastPurge == 0 || now - m_lastPurge >= kPurgeEverySeconds)) {
        m_purging = true;
        m_lastPurge = now;
        m_rawCutoff = now - qint64(m_config.rawHours) * 3600;
        m_minuteCutoff = (now - qint64(m_config.minuteDays) * 86400) / 60;
    }
    if (ok && m_purging)
        ok = purgeSlice();
    if (ok && m_db.commit())
        return true;
    if (ok)
        m_error = m_db.lastError().text();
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
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral("SELECT %1, group_concat(DISTINCT bits) FROM raw "
                                  "WHERE t >= ? AND t < ? GROUP BY t / 60")
                       .arg(parts.join(u", "))))
        return failed(q);
    q.bindValue(0, firstMinute * 60);
    q.bindValue(1, (lastMinute + 1) * 60);
    if (!q.exec())
        return failed(q);

    QSqlQuery put(m_db);
    if (!put.prepare(QStringLiteral("INSERT OR REPLACE INTO minute VALUES(%1)")
                         .arg(placeholders(2 + 3 * HistoryQuantityCount + 1))))
        return failed(put);
    const int columns = 2 + 3 * HistoryQuantityCount;
    while (q.next()) {
        for (int c = 0; c < columns; ++c)
            put.bindValue(c, q.value(c));
        // Every state the minute went through.
        int bits = 0;
        for (const QString &b : q.value(columns).toString().split(u',', Qt::SkipEmptyParts))
            bits |= b.toInt();
        put.bindValue(columns, bits);
        if (!put.exec())
            return failed(put);
    }
    return true;
}

bool HistoryRecorder::purgeSlice()
{
    // Oldest first, by the primary key, so each slice costs the same however many rows
    // are old: one DELETE of millions of rows held the window for seconds.
    qsizetype deleted = 0;
    for (const auto &[table, key, cutoff] :
         {std::tuple{"raw", "t", m_rawCutoff}, std::tuple{"minute", "m", m_minuteCutoff}}) {
        QSqlQuery q(m_db);
        if (!q.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 IN "
                                      "(SELECT %2 FROM %1 WHERE %2 < ? ORDER BY %2 LIMIT %3)")
                           .arg(QLatin1String(table), QLatin1String(key))
                           .arg(PurgeSliceRows)))
            return failed(q);
        q.bindValue(0, cutoff);
        if (!q.exec())
            return failed(q);
        deleted = std::max(deleted, qsizetype(q.numRowsAffected()));
    }
    if (deleted < PurgeSliceRows)
        m_purging = false;
    return true;
}

bool HistoryRecorder::failed(const QSqlQuery &q)
{
    m_error = q.lastError().text();
    return false;
}

void HistoryRecorder::reportFailure(const QString &what)
{
    if (m_failing)
        return;
    m_failing = true;
    qWarning().noquote() << "history:" << what;
    WriteLog(QStringLiteral("History not kept: %1").arg(what));
}

void HistoryRecorder::reportRecovery()
{
    if (!m_failing)
        return;
    m_failing = false;
    WriteLog(QStringLiteral("History kept again in %1").arg(m_path));
}
