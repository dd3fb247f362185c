/*
 * Turns decoded UPS replies into database records of two kinds, mains-failure transfers and
 * battery self-tests, and fits a runtime estimate to the stored transfers. statusDecoded() drives
 * it: a reply can open, extend or close a record, held in m_transfer or m_test but never in both
 * at once. Readings taken on mains are remembered as the baseline for the next record.
 * endTransfer() and endTest() clear the open record before storing it, and linkLost() and
 * runEnding() close whatever is open without a closing reply.
 */
#include "history/BatteryRecorder.h"

#include "common/UpsReading.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryLog.h"
#include "history/SqliteStatement.h"
#include "platform/Clock.h"
#include "records/EventLog.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <numeric>

using namespace std::chrono_literals;

namespace {

std::optional<double> asDouble(std::optional<float> v)
{
    return v ? std::optional<double>(double(*v)) : std::nullopt;
}

void keepLowest(std::optional<double> &lowest, std::optional<double> v)
{
    if (v && (!lowest || *v < *lowest))
        lowest = v;
}

// Below this the UPS sees no input at all; a Q1 unit on battery mostly reads 0.
constexpr double kNoInputVolts = 50.0;

// With 230 V as normal, 30 V is InputLost, 190 V is InputLow (under 195.5), 270 V is InputHigh
// (over 264.5) and 225 V is LineQuality. Without a known normal, an input of 50 V or more has
// nothing to be compared with and counts as LineQuality.
TransferRecord::Cause causeOf(std::optional<double> input, std::optional<double> normal)
{
    using C = TransferRecord::Cause;
    if (!input || *input < kNoInputVolts)
        return C::InputLost;
    if (!normal)
        return C::LineQuality;
    if (*input < *normal * 0.85)
        return C::InputLow;
    if (*input > *normal * 1.15)
        return C::InputHigh;
    return C::LineQuality;
}

QString volts(std::optional<double> v)
{
    return v ? QString::number(*v, 'f', 2) + QStringLiteral(" V") : QStringLiteral("?");
}

} // namespace

BatteryRecorder::BatteryRecorder(const QString &databasePath, const Clock &clock, QObject *parent)
    : QObject(parent), m_path(databasePath), m_clock(clock)
{
    if (openDb()) {
        refit();
        const std::vector<SelfTestRecord> last = BatteryRecords::lastSelfTests(m_db, 1);
        if (!last.empty())
            m_lastTest = last.front();
    }
}

bool BatteryRecorder::openDb()
{
    if (m_db.isOpen())
        return true;
    QString error;
    if (HistoryDatabase::open(m_db, m_path, &error))
        return true;
    writeFailed(QStringLiteral("cannot open %1").arg(m_path), error);
    return false;
}

// Each failure goes to the debug category, but the event log gets one entry per run of failures:
// m_failing stays set until a row is written.
void BatteryRecorder::writeFailed(const QString &what, const QString &error)
{
    qCWarning(lcHistory).noquote() << "battery record:" << what << error;
    if (std::exchange(m_failing, true))
        return;
    WriteLog(QStringLiteral("Battery record not kept: %1 (%2)").arg(what, error), Priority::Err);
}

void BatteryRecorder::refit()
{
    m_runtime = BatteryRuntime::fit(BatteryRecords::lastTransfers(m_db, FitDischarges));
}

void BatteryRecorder::statusDecoded(const UpsReading &reading, bool testUnderWay)
{
    const qint64 now = m_clock.now().toSecsSinceEpoch();
    const UpsStatusBits &bits = reading.status;
    if (reading.value(UpsReading::Load))
        m_load = asDouble(reading.value(UpsReading::Load));
    if (reading.batteryVoltage)
        m_cell = asDouble(reading.batteryVoltage);

    // The test is closed before the mains flag is looked at, so one reply can end a test and begin
    // a transfer.
    const bool testing = bits.selfTest || testUnderWay;
    if (m_test && !testing)
        endTest(&reading, now);
    if (testing) {
        if (m_transfer) {
            // The power-state step takes a failure already acted on for no test.
            followTransfer(reading, now);
            return;
        }
        if (!m_test) {
            m_test = Test{};
            m_test->record.start = now;
            m_test->record.cellBefore = m_cellOnMains;
            qCDebug(lcHistory) << "battery: self-test begins";
        }
        SelfTestRecord &t = m_test->record;
        keepLowest(t.cellLowest, asDouble(reading.batteryVoltage));
        t.batteryLowSeen = t.batteryLowSeen || bits.batteryLow;
        t.upsFaultSeen = t.upsFaultSeen || bits.upsFailed;
        t.end = now;
        return;
    }
    if (bits.mainsFailed) {
        if (!m_transfer)
            beginTransfer(reading, now);
        followTransfer(reading, now);
        return;
    }
    if (m_transfer)
        endTransfer(TransferRecord::End::MainsBack, now);
    // Reached only with no test and no mains failure, so these values are not pulled down by a
    // discharge. They serve as a test's voltage before, a transfer's fallback start voltage and
    // the normal input for causeOf().
    if (reading.batteryVoltage)
        m_cellOnMains = m_cell;
    if (reading.value(UpsReading::InputVoltage))
        m_inputOnMains = asDouble(reading.value(UpsReading::InputVoltage));
}

void BatteryRecorder::beginTransfer(const UpsReading &reading, qint64 now)
{
    m_transfer = Transfer{};
    TransferRecord &r = m_transfer->record;
    r.start = now;
    r.cause = causeOf(asDouble(reading.value(UpsReading::InputVoltage)), m_inputOnMains);
    r.cellStart = asDouble(reading.batteryVoltage);
    // The last voltage on mains stands in when this reply has none; failing that too,
    // followTransfer() takes the first one that comes.
    if (!r.cellStart)
        r.cellStart = m_cellOnMains;
    qCDebug(lcHistory).noquote() << "battery: transfer begins:"
                                 << BatteryRecords::causeText(r.cause, true);
}

// Keeps running sums instead of samples, so a long outage needs no more memory than a short one.
// Load and voltage are counted apart because a reply may lack either. Needs an open m_transfer.
void BatteryRecorder::followTransfer(const UpsReading &reading, qint64 now)
{
    Transfer &t = *m_transfer;
    TransferRecord &r = t.record;
    r.end = now;
    if (const auto load = reading.value(UpsReading::Load)) {
        t.loadSum += double(*load);
        ++t.loadCount;
    }
    if (const auto cell = asDouble(reading.batteryVoltage)) {
        keepLowest(r.cellLowest, cell);
        r.cellEnd = cell;
        if (!r.cellStart)
            r.cellStart = cell;
        if (reading.status.batteryLow && !r.cellAtLow)
            r.cellAtLow = cell;
        // Past the low battery the UPS may cut the load or the curve bends: the line is the
        // usable part's.
        if (!r.cellAtLow || reading.status.batteryLow) {
            // Seconds from the start, not since the epoch, whose squares would be too large for a
            // double to hold exactly.
            const double x = double(now - r.start);
            t.n += 1;
            t.st += x;
            t.sv += *cell;
            t.stt += x * x;
            t.stv += x * *cell;
        }
    }
}

TransferRecord BatteryRecorder::recordOf(const Transfer &t, TransferRecord::End why)
{
    TransferRecord r = t.record;
    if (t.loadCount > 0)
        r.load = t.loadSum / t.loadCount;
    // Least-squares slope of voltage over time, negated so that a falling voltage gives a positive
    // drain. For 13.0, 12.9 and 12.8 V at 0, 10 and 20 s the sums are st 30, sv 38.7, stt 500 and
    // stv 385: (1155 - 1161) / (1500 - 900) is -0.01, a drain of 0.01 V per second. The
    // denominator is zero when all samples fall in the same second, and the drain is then left
    // unset.
    const double denominator = t.n * t.stt - t.st * t.st;
    if (t.n >= 3 && denominator > 0)
        r.drainPerSecond = -(t.n * t.stv - t.st * t.sv) / denominator;
    r.ended = why;
    return r;
}

bool BatteryRecorder::write(const TransferRecord &r)
{
    QString error;
    if (!openDb())
        return false;
    if (!BatteryRecords::add(m_db, r, &error)) {
        writeFailed(QStringLiteral("cannot write %1").arg(m_path), error);
        return false;
    }
    m_failing = false;
    return true;
}

// Stores the transfer so far as RunEnded, the ending that holds if the program stops before
// endTransfer() can write the real one. The open record itself is not changed.
void BatteryRecorder::writeUnderWay()
{
    // The same row again at the transfer's end: its start is the key.
    if (m_transfer)
        write(recordOf(*m_transfer, TransferRecord::End::RunEnded));
}

// Needs an open m_transfer. Only the return of mains is an observed end; for the other reasons the
// end stays at the last reply followed. If the write fails the record is dropped, with no refit
// and no signal.
void BatteryRecorder::endTransfer(TransferRecord::End why, qint64 now)
{
    Transfer t = *std::exchange(m_transfer, std::nullopt);
    if (why == TransferRecord::End::MainsBack)
        t.record.end = now;
    const TransferRecord r = recordOf(t, why);
    qCDebug(lcHistory).noquote() << "battery: transfer of" << r.seconds()
                                 << "s ends:" << BatteryRecords::endText(why, true);
    if (!write(r))
        return;
    // Kept for the comparison below, since refit() replaces m_runtime.
    const std::optional<BatteryRuntime> before = m_runtime;
    refit();
    emit transferEnded(r);
    if (m_runtime.has_value() != before.has_value() ||
        (m_runtime && m_runtime->discharges != before->discharges))
        emit runtimeChanged();
}

// Flags decide first, and voltages can at most give a warning. A test without a drop, or with
// fewer than DropHistory earlier drops to compare with, passes.
SelfTestRecord::Result BatteryRecorder::judge(const SelfTestRecord &test,
                                              const std::vector<SelfTestRecord> &earlier)
{
    using R = SelfTestRecord::Result;
    if (test.batteryLowSeen || test.upsFaultSeen || test.faultAfter)
        return R::Failed;
    const std::optional<double> drop = test.drop();
    if (!drop)
        return R::Passed;
    std::vector<double> drops;
    // Walks from the back of the list and skips failed and interrupted tests, whose drops would
    // distort the mean.
    for (auto e = earlier.rbegin(); e != earlier.rend() && int(drops.size()) < DropHistory; ++e) {
        if ((e->result == R::Passed || e->result == R::Warning) && e->drop())
            drops.push_back(*e->drop());
    }
    if (int(drops.size()) < DropHistory)
        return R::Passed;
    const double mean = std::accumulate(drops.begin(), drops.end(), 0.0) / double(drops.size());
    // The larger margin counts, so a very small mean drop does not turn ordinary scatter into a
    // warning. With a mean of 0.40 V and a margin of 0.20 V, a drop of 0.65 V warns and one of
    // 0.55 V passes.
    const double margin =
        std::max(mean * DropMarginOfMean, test.cellBefore.value_or(0) * DropMarginOfVoltage);
    return *drop > mean + margin ? R::Warning : R::Passed;
}

// A null `after` means that no reply closed the test: its end stays at the last reply during it,
// and the result is Interrupted whatever was seen.
void BatteryRecorder::endTest(const UpsReading *after, qint64 now)
{
    SelfTestRecord r = std::exchange(m_test, std::nullopt)->record;
    using R = SelfTestRecord::Result;
    if (after) {
        r.end = now;
        r.cellAfter = asDouble(after->batteryVoltage);
        r.faultAfter = after->status.upsFailed;
    }
    if (!openDb())
        return;
    // Read before this test is added, so that judge() does not compare it with itself.
    const std::vector<SelfTestRecord> earlier = BatteryRecords::lastSelfTests(m_db, 10);
    // A UPS ends its test when the mains fails: no verdict on the battery then.
    if (!after || (after->status.mainsFailed && !r.batteryLowSeen && !r.upsFaultSeen))
        r.result = R::Interrupted;
    else
        r.result = judge(r, earlier);

    QString why;
    const QString voltages = QStringLiteral("battery %1 before, %2 lowest, %3 after")
                                 .arg(volts(r.cellBefore), volts(r.cellLowest), volts(r.cellAfter));
    // For a fault that shows only in the reply after the test; one seen during it gets its wording
    // from the next branch.
    if (r.faultAfter && !r.batteryLowSeen && !r.upsFaultSeen)
        why = QStringLiteral("UPS self-test: the UPS reports a fault after the test (%1)")
                  .arg(voltages);
    else if (r.result == R::Failed)
        why = QStringLiteral("UPS self-test failed: %1 (%2)")
                  .arg(r.batteryLowSeen ? QStringLiteral("the battery went low")
                                        : QStringLiteral("the UPS reported a fault"),
                       voltages);
    else if (r.result == R::Warning)
        why = QStringLiteral("UPS self-test: the battery voltage dropped %1 V, more than in the "
                             "last %2 tests (%3); the battery may be wearing out")
                  .arg(QString::number(*r.drop(), 'f', 2))
                  .arg(DropHistory)
                  .arg(voltages);
    // The power-state step logs a test's end and a failure during it; what only the
    // voltages or the reply after it show is this record's to log.
    if (!why.isEmpty() && (r.result == R::Warning || r.faultAfter))
        WriteLog(why, Priority::Warning);
    qCDebug(lcHistory).noquote() << "battery: self-test ends:"
                                 << BatteryRecords::resultText(r.result, true) << voltages;

    QString error;
    // Unlike a transfer, a test whose row cannot be added still becomes m_lastTest and is still
    // announced.
    if (!BatteryRecords::add(m_db, r, &error))
        writeFailed(QStringLiteral("cannot write %1").arg(m_path), error);
    else
        m_failing = false;
    m_lastTest = r;
    emit selfTestEnded(r, why);
}

void BatteryRecorder::linkLost()
{
    endAll(TransferRecord::End::LinkLost);
}

void BatteryRecorder::runEnding()
{
    endAll(TransferRecord::End::RunEnded);
}

// `now` moves neither record's end here, as no reply vouches for the time since the last one. Both
// records are cleared, so a second call does nothing.
void BatteryRecorder::endAll(TransferRecord::End why)
{
    const qint64 now = m_clock.now().toSecsSinceEpoch();
    if (m_test)
        endTest(nullptr, now);
    if (m_transfer)
        endTransfer(why, now);
}

std::optional<int> BatteryRecorder::measuredFullSeconds(const QString &databasePath)
{
    // Only read: --check-shutdown changes nothing, and a file of an older run gains no tables.
    SqliteDb db;
    if (!QFileInfo(databasePath).isFile() || !db.openReadOnly(databasePath, 50ms))
        return std::nullopt;
    const std::optional<BatteryRuntime> runtime =
        BatteryRuntime::fit(BatteryRecords::lastTransfers(db, FitDischarges));
    if (!runtime)
        return std::nullopt;
    // The newest sample that has a load; without the NULL filter, one reply lacking it would hide
    // the earlier ones. Loads are stored as integers multiplied by Scale, hence the division
    // below.
    SqliteStatement q(db, QStringLiteral("SELECT load FROM raw WHERE load IS NOT NULL "
                                         "ORDER BY t DESC LIMIT 1"));
    if (!q.next())
        return std::nullopt;
    return runtime->fullSecondsAt(double(q.int64(0)) / HistoryDatabase::Scale);
}
