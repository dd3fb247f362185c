/*
 * Stores battery transfers and self-tests as rows of two SQLite tables and reads them back.
 * Fractions go in as scaled whole numbers and are divided by the same scale on the way out, with
 * NULL for a missing value. Reads share one path: a span or newest query is built from a table
 * name, a column list and a row function, and rows() runs it. The column lists, the bind indexes
 * in add() and the column indexes in the row functions must keep the same order.
 */
#include "history/BatteryRecords.h"

#include "history/SqliteDb.h"
#include "history/SqliteStatement.h"

#include <algorithm>
#include <cmath>

namespace {

// A scale sets the smallest step its column keeps: 27.5 percent is stored as 275 and 2.045 V as
// 2045. A drain of 0.0003 V a second is stored as 300, where the volt scale would round it to 0.
// Changing a scale misreads the rows already written.
constexpr double kLoadScale = 10.0;
constexpr double kVoltScale = 1000.0;
constexpr double kDrainScale = 1e6;

// These bits are stored, so their values must stay as they are: low seen and a fault after give 1
// | 4 = 5, and 5 & 2 = 0 reads back as no fault during the test.
enum Flag
{
    LowSeen = 1,
    FaultSeen = 2,
    FaultAfter = 4,
};

// NaN and infinity become NULL too, since llround has no defined result for them.
void bindOptional(SqliteStatement &q, int index, const std::optional<double> &value, double scale)
{
    if (value && std::isfinite(*value))
        q.bind(index, qint64(std::llround(*value * scale)));
    else
        q.bindNull(index);
}

std::optional<double> optional(const SqliteStatement &q, int column, double scale)
{
    if (q.isNull(column))
        return std::nullopt;
    return double(q.int64(column)) / scale;
}

const char kTransferColumns[] =
    "start, end, cause, ended, load, cell_start, cell_lowest, cell_end, drain, cell_low";
const char kSelfTestColumns[] = "start, end, cell_before, cell_lowest, cell_after, result, flags";

// A negative number also reads as `last`. The callers name that value, so an enumerator added at
// the end of a list must be named there too.
template <typename Enum> Enum enumOf(qint64 stored, Enum last)
{
    // A value this build does not know (a later one's) reads as the last of the list.
    return stored >= 0 && stored <= qint64(last) ? Enum(stored) : last;
}

TransferRecord transferOf(const SqliteStatement &q)
{
    TransferRecord r;
    r.start = q.int64(0);
    r.end = q.int64(1);
    r.cause = enumOf(q.int64(2), TransferRecord::Cause::LineQuality);
    r.ended = enumOf(q.int64(3), TransferRecord::End::RunEnded);
    r.load = optional(q, 4, kLoadScale);
    r.cellStart = optional(q, 5, kVoltScale);
    r.cellLowest = optional(q, 6, kVoltScale);
    r.cellEnd = optional(q, 7, kVoltScale);
    r.drainPerSecond = optional(q, 8, kDrainScale);
    r.cellAtLow = optional(q, 9, kVoltScale);
    return r;
}

SelfTestRecord selfTestOf(const SqliteStatement &q)
{
    SelfTestRecord r;
    r.start = q.int64(0);
    r.end = q.int64(1);
    r.cellBefore = optional(q, 2, kVoltScale);
    r.cellLowest = optional(q, 3, kVoltScale);
    r.cellAfter = optional(q, 4, kVoltScale);
    r.result = enumOf(q.int64(5), SelfTestRecord::Result::Interrupted);
    const qint64 flags = q.int64(6);
    r.batteryLowSeen = flags & LowSeen;
    r.upsFaultSeen = flags & FaultSeen;
    r.faultAfter = flags & FaultAfter;
    return r;
}

// The values go to the placeholders in order, from index 0. If the first next() gives false the
// vector stays empty, so the caller cannot tell a failed query from one without matches.
template <typename Record>
std::vector<Record> rows(SqliteDb &db, const QString &sql, Record (*of)(const SqliteStatement &),
                         std::initializer_list<qint64> values)
{
    std::vector<Record> out;
    SqliteStatement q(db, sql);
    int i = 0;
    for (qint64 v : values)
        q.bind(i++, v);
    while (q.next())
        out.push_back(of(q));
    return out;
}

// A record counts by its start alone: one that begins exactly at `to` belongs to the next span,
// and one that began before `from` is left out even if it ran on into the span.
template <typename Record>
std::vector<Record> inSpan(SqliteDb &db, const char *table, const char *columns,
                           Record (*of)(const SqliteStatement &), qint64 from, qint64 to)
{
    return rows(db,
                QStringLiteral("SELECT %1 FROM %2 WHERE start >= ? AND start < ? ORDER BY start")
                    .arg(QLatin1String(columns), QLatin1String(table)),
                of, {from, to});
}

// The inner query takes the newest rows and the outer one turns them oldest first: of starts 10,
// 20, 30, 40 with a count of 2, the inner gives 40, 30 and the outer 30, 40.
template <typename Record>
std::vector<Record> newest(SqliteDb &db, const char *table, const char *columns,
                           Record (*of)(const SqliteStatement &), int count)
{
    return rows(db,
                QStringLiteral("SELECT * FROM (SELECT %1 FROM %2 ORDER BY start DESC LIMIT ?) "
                               "ORDER BY start")
                    .arg(QLatin1String(columns), QLatin1String(table)),
                of, {qint64(count)});
}

struct Words
{
    const char *english;
    const char *chinese;
};

// The value is the index, so a table's entries must stand in the order of its enum. The clamp to N
// - 1 gives the last entry for a value past the end.
template <std::size_t N, typename Enum>
QString wordOf(const Words (&words)[N], Enum value, bool english)
{
    const Words &w = words[std::min(std::size_t(value), N - 1)];
    return QString::fromUtf8(english ? w.english : w.chinese);
}

} // namespace

namespace BatteryRecords {

// `start` is the primary key, so a table holds one record per start second. A table that exists is
// left as it is: a column added here would not reach older files.
bool createTables(SqliteDb &db)
{
    return db.exec("CREATE TABLE IF NOT EXISTS transfer(start INTEGER PRIMARY KEY, end INTEGER, "
                   "cause INTEGER, ended INTEGER, load INTEGER, cell_start INTEGER, "
                   "cell_lowest INTEGER, cell_end INTEGER, drain INTEGER, cell_low INTEGER)") &&
           db.exec("CREATE TABLE IF NOT EXISTS selftest(start INTEGER PRIMARY KEY, end INTEGER, "
                   "cell_before INTEGER, cell_lowest INTEGER, cell_after INTEGER, "
                   "result INTEGER, flags INTEGER)");
}

// A record with the same start replaces the earlier row, so a transfer written while under way can
// be written again when it ends. `error` must not be null; it is set only on failure.
bool add(SqliteDb &db, const TransferRecord &r, QString *error)
{
    SqliteStatement q(db, QStringLiteral("INSERT OR REPLACE INTO transfer(%1) "
                                         "VALUES(?,?,?,?,?,?,?,?,?,?)")
                              .arg(QLatin1String(kTransferColumns)));
    q.bind(0, r.start);
    q.bind(1, r.end);
    q.bind(2, qint64(r.cause));
    q.bind(3, qint64(r.ended));
    bindOptional(q, 4, r.load, kLoadScale);
    bindOptional(q, 5, r.cellStart, kVoltScale);
    bindOptional(q, 6, r.cellLowest, kVoltScale);
    bindOptional(q, 7, r.cellEnd, kVoltScale);
    bindOptional(q, 8, r.drainPerSecond, kDrainScale);
    bindOptional(q, 9, r.cellAtLow, kVoltScale);
    if (q.exec())
        return true;
    *error = q.errorText();
    return false;
}

bool add(SqliteDb &db, const SelfTestRecord &r, QString *error)
{
    SqliteStatement q(db,
                      QStringLiteral("INSERT OR REPLACE INTO selftest(%1) VALUES(?,?,?,?,?,?,?)")
                          .arg(QLatin1String(kSelfTestColumns)));
    q.bind(0, r.start);
    q.bind(1, r.end);
    bindOptional(q, 2, r.cellBefore, kVoltScale);
    bindOptional(q, 3, r.cellLowest, kVoltScale);
    bindOptional(q, 4, r.cellAfter, kVoltScale);
    q.bind(5, qint64(r.result));
    q.bind(6, (r.batteryLowSeen ? LowSeen : 0) | (r.upsFaultSeen ? FaultSeen : 0) |
                  (r.faultAfter ? FaultAfter : 0));
    if (q.exec())
        return true;
    *error = q.errorText();
    return false;
}

std::vector<TransferRecord> transfers(SqliteDb &db, qint64 from, qint64 to)
{
    return inSpan(db, "transfer", kTransferColumns, transferOf, from, to);
}

std::vector<SelfTestRecord> selfTests(SqliteDb &db, qint64 from, qint64 to)
{
    return inSpan(db, "selftest", kSelfTestColumns, selfTestOf, from, to);
}

std::vector<TransferRecord> lastTransfers(SqliteDb &db, int count)
{
    return newest(db, "transfer", kTransferColumns, transferOf, count);
}

std::vector<SelfTestRecord> lastSelfTests(SqliteDb &db, int count)
{
    return newest(db, "selftest", kSelfTestColumns, selfTestOf, count);
}

Totals totals(SqliteDb &db)
{
    Totals t;
    {
        // total() gives 0.0 on an empty table, where sum() would give NULL. Its result is a real,
        // hence the cast.
        SqliteStatement q(db, QStringLiteral("SELECT count(*), total(end - start) FROM transfer"));
        if (q.next()) {
            t.transfers = q.int64(0);
            t.secondsOnBattery = qint64(q.real(1));
        }
    }
    {
        // The comparison is 1 for a failed test and 0 for another result, so the total counts the
        // failures.
        SqliteStatement q(db, QStringLiteral("SELECT count(*), total(result = %1) FROM selftest")
                                  .arg(int(SelfTestRecord::Result::Failed)));
        if (q.next()) {
            t.selfTests = q.int64(0);
            t.failedSelfTests = qint64(q.real(1));
        }
    }
    const std::vector<TransferRecord> last = lastTransfers(db, 1);
    if (!last.empty())
        t.last = last.front();
    const std::vector<SelfTestRecord> lastTest = lastSelfTests(db, 1);
    if (!lastTest.empty())
        t.lastSelfTest = lastTest.front();
    return t;
}

QString causeText(TransferRecord::Cause cause, bool english)
{
    static const Words words[] = {{"Input lost", "市电中断"},
                                  {"Input voltage low", "市电电压过低"},
                                  {"Input voltage high", "市电电压过高"},
                                  {"Line quality", "市电质量不良"}};
    return wordOf(words, cause, english);
}

QString endText(TransferRecord::End end, bool english)
{
    static const Words words[] = {{"Mains back", "市电恢复"},
                                  {"UPS stopped answering", "UPS无响应"},
                                  {"Monitor ended", "监控程序结束"}};
    return wordOf(words, end, english);
}

QString resultText(SelfTestRecord::Result result, bool english)
{
    static const Words words[] = {{"Passed", "通过"},
                                  {"Passed, large voltage drop", "通过，电压降偏大"},
                                  {"Failed", "失败"},
                                  {"Interrupted by a mains failure", "因市电中断而终止"}};
    return wordOf(words, result, english);
}

} // namespace BatteryRecords
