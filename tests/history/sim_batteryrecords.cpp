// The battery's records and its measured runtime, from the UPS simulator's own unit driven in
// simulated time: its replies go through the monitor's decoder to the recorder, two seconds
// apart, as the polls would bring them.
#include "history/BatteryRecorder.h"
#include "history/BatteryRecords.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryFeed.h"
#include "history/SqliteDb.h"
#include "history/SqliteStatement.h"
#include "upslink/ReplyDecoder.h"

#include "core/UpsUnit.h"

#include "support/FakeClock.h"
#include "support/LogLines.h"
#include "support/TempProgramFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {

const QDateTime kStart(QDate(2026, 5, 4), QTime(9, 0), Qt::UTC);

// What the simulator is set to: the seconds from a cell at `cell` to its low-battery level at
// `load` percent.
double simulatorSeconds(int load, double cell = 2.25)
{
    const double drain = UpsUnit::DrainPerSecondAtHalfLoad * std::max(load, 10) / 50.0;
    return (cell - UpsUnit::LowCellVolts) / drain;
}

struct Rig
{
    TempProgramFolder folder; // the System.log of its warnings
    FakeClock clock{kStart};
    UpsUnit unit;
    QString path = folder.filePath(HistoryDatabase::fileName());
    BatteryRecorder recorder{path, clock};
    // The readings' history beside it, as a run keeps it: the present load is its last.
    HistoryFeed feed{QFileInfo(path).absolutePath(), HistoryConfig{}, clock};

    // Polls every 2 s for `seconds`.
    void run(int seconds)
    {
        for (int t = 0; t < seconds; t += 2) {
            unit.advance(2s);
            clock.advanceSeconds(2);
            poll();
        }
    }
    void poll()
    {
        const UpsReading reading =
            ReplyDecoder::readStatus(QString::fromLatin1(unit.command("Q1")));
        feed.replyDecoded(reading);
        recorder.statusDecoded(reading, false);
    }
    // A mains failure of `seconds` at `load` percent, then mains back for `recharge` seconds.
    void discharge(int load, int seconds, int recharge = 3600)
    {
        unit.setField(UpsUnit::Field::Load, load);
        unit.setMainsFailed(true);
        run(seconds);
        unit.setMainsFailed(false);
        run(recharge);
    }
    template <typename Record>
    std::vector<Record> all(std::vector<Record> (*rows)(SqliteDb &, qint64, qint64))
    {
        SqliteDb db;
        QString error;
        if (!HistoryDatabase::open(db, path, &error))
            return {};
        return rows(db, 0, std::numeric_limits<qint64>::max());
    }
    std::vector<TransferRecord> transfers() { return all(&BatteryRecords::transfers); }
    std::vector<SelfTestRecord> selfTests() { return all(&BatteryRecords::selfTests); }
};

} // namespace

class TestBatteryOnSimulator : public QObject
{
    Q_OBJECT
private slots:
    void twoDischargesMeasureTheSimulatorsRuntime_data();
    void twoDischargesMeasureTheSimulatorsRuntime();
    void aTransferIsRecordedWhole();
    void theTransfersEndAndCauseAreKept();
    void aSelfTestIsRecordedWithItsVoltages_data();
    void aSelfTestIsRecordedWithItsVoltages();
    void aTestWithADropLargerThanBeforeWarns();
    void aFileWithoutTheBatteryTablesGainsThem();
};

void TestBatteryOnSimulator::twoDischargesMeasureTheSimulatorsRuntime_data()
{
    QTest::addColumn<int>("firstLoad");
    QTest::addColumn<int>("firstSeconds");
    QTest::addColumn<int>("secondLoad");
    QTest::addColumn<int>("secondSeconds");
    QTest::addColumn<int>("presentLoad");
    QTest::addColumn<bool>("measured");

    QTest::newRow("same load, mains back after 3 min") << 50 << 180 << 50 << 180 << 50 << true;
    QTest::newRow("light and heavy load, asked in between") << 30 << 200 << 70 << 150 << 45 << true;
    QTest::newRow("the second runs to the low battery") << 40 << 150 << 60 << 400 << 60 << true;
    QTest::newRow("asked at a load no discharge had") << 20 << 240 << 35 << 240 << 80 << true;
    QTest::newRow("discharges under 2 min measure nothing")
        << 50 << 100 << 50 << 110 << 50 << false;
}

void TestBatteryOnSimulator::twoDischargesMeasureTheSimulatorsRuntime()
{
    QFETCH(int, firstLoad);
    QFETCH(int, firstSeconds);
    QFETCH(int, secondLoad);
    QFETCH(int, secondSeconds);
    QFETCH(int, presentLoad);
    QFETCH(bool, measured);

    Rig rig;
    rig.run(10);
    rig.discharge(firstLoad, firstSeconds);
    // One discharge is no measurement.
    QVERIFY(!rig.recorder.runtime());
    rig.discharge(secondLoad, secondSeconds);
    QCOMPARE(rig.transfers().size(), std::size_t(2));
    QCOMPARE(rig.recorder.runtime().has_value(), measured);
    // A run started later fits the same from the file.
    rig.unit.setField(UpsUnit::Field::Load, presentLoad);
    rig.run(10);
    rig.feed.flush();
    QCOMPARE(BatteryRecorder::measuredFullSeconds(rig.path).has_value(), measured);
    if (!measured)
        return;

    const double truth = simulatorSeconds(presentLoad);
    const int fitted = *rig.recorder.runtime()->fullSecondsAt(presentLoad);
    const int fromFile = *BatteryRecorder::measuredFullSeconds(rig.path);
    qInfo("measured %d s at %d %% load; the simulator is set to %.0f s (%+.1f %%)", fitted,
          presentLoad, truth, 100.0 * (fitted - truth) / truth);
    QVERIFY2(
        std::abs(fitted - truth) <= 0.10 * truth,
        qPrintable(QStringLiteral("measured %1 s, the simulator's %2 s").arg(fitted).arg(truth)));
    QCOMPARE(fromFile, fitted);
    // Halfway down, half the time is left.
    const double halfCell = (2.25 + UpsUnit::LowCellVolts) / 2;
    const int left = *rig.recorder.runtime()->secondsLeft(presentLoad, halfCell);
    QVERIFY2(std::abs(left - truth / 2) <= 0.10 * truth / 2, qPrintable(QString::number(left)));
}

void TestBatteryOnSimulator::aTransferIsRecordedWhole()
{
    Rig rig;
    rig.run(10);
    QSignalSpy ended(&rig.recorder, &BatteryRecorder::transferEnded);
    rig.discharge(45, 60, 10);
    QCOMPARE(ended.size(), 1);

    const std::vector<TransferRecord> t = rig.transfers();
    QCOMPARE(t.size(), std::size_t(1));
    const TransferRecord &r = t.front();
    qInfo("transfer: %s to %s, %lld s, %s, ended by %s, load %.1f %%, cell %.3f V at the start, "
          "%.3f V lowest, %.3f V at the end, drain %.6f V/s",
          qPrintable(QDateTime::fromSecsSinceEpoch(r.start, Qt::UTC).toString(Qt::ISODate)),
          qPrintable(QDateTime::fromSecsSinceEpoch(r.end, Qt::UTC).toString(Qt::ISODate)),
          r.seconds(), qPrintable(BatteryRecords::causeText(r.cause, true)),
          qPrintable(BatteryRecords::endText(r.ended, true)), *r.load, *r.cellStart, *r.cellLowest,
          *r.cellEnd, *r.drainPerSecond);
    // The first reply on battery came 2 s after the failure, the first on mains 2 s after its
    // return.
    QCOMPARE(r.start, kStart.addSecs(12).toSecsSinceEpoch());
    QCOMPARE(r.seconds(), 60);
    QCOMPARE(r.cause, TransferRecord::Cause::InputLost);
    QCOMPARE(r.ended, TransferRecord::End::MainsBack);
    QCOMPARE(*r.load, 45.0);
    // 0.0009 V/s at 45 %: 2.25 V falls to 2.196 V in the minute, which the reply rounds.
    QCOMPARE(*r.cellStart, 2.25);
    QCOMPARE(*r.cellLowest, 2.20);
    QVERIFY(std::abs(*r.drainPerSecond - 0.0009) < 0.0001);
    QVERIFY(!r.cellAtLow);
}

void TestBatteryOnSimulator::theTransfersEndAndCauseAreKept()
{
    Rig rig;
    rig.run(10);
    // A sag the UPS leaves at 150 V: a low input, not a lost one.
    rig.unit.setField(UpsUnit::Field::Vin, 150);
    rig.unit.setMainsFailed(true);
    rig.unit.setField(UpsUnit::Field::Load, 60);
    rig.run(400); // into the low battery
    rig.recorder.linkLost();
    rig.unit.setMainsFailed(false);
    rig.run(20);
    rig.unit.setMainsFailed(true);
    rig.run(30);
    rig.recorder.runEnding();

    const std::vector<TransferRecord> t = rig.transfers();
    QCOMPARE(t.size(), std::size_t(2));
    QCOMPARE(t[0].ended, TransferRecord::End::LinkLost);
    QCOMPARE(t[0].seconds(), 398);
    QVERIFY(t[0].cellAtLow);
    QCOMPARE(*t[0].cellAtLow, 1.90);
    QCOMPARE(t[1].ended, TransferRecord::End::RunEnded);
    QCOMPARE(t[1].seconds(), 28);
}

void TestBatteryOnSimulator::aSelfTestIsRecordedWithItsVoltages_data()
{
    QTest::addColumn<double>("cell");
    QTest::addColumn<QString>("during");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("logged");

    using R = SelfTestRecord::Result;
    QTest::newRow("passes") << 2.25 << "" << int(R::Passed) << false;
    QTest::newRow("battery low during it") << 1.905 << "" << int(R::Failed) << false;
    QTest::newRow("UPS fault right after it") << 2.25 << "fault-after" << int(R::Failed) << true;
    QTest::newRow("shown as a mains failure too: no transfer")
        << 2.25 << "test-mains" << int(R::Passed) << false;
    QTest::newRow("mains fails during it") << 2.25 << "mains-fail" << int(R::Interrupted) << false;
}

void TestBatteryOnSimulator::aSelfTestIsRecordedWithItsVoltages()
{
    QFETCH(double, cell);
    QFETCH(QString, during);
    QFETCH(int, result);
    QFETCH(bool, logged);

    Rig rig;
    rig.unit.setField(UpsUnit::Field::Cell, cell);
    rig.run(10);
    LogLines log;
    QSignalSpy ended(&rig.recorder, &BatteryRecorder::selfTestEnded);
    rig.unit.setTestShowsMainsFailed(during == QLatin1String("test-mains"));
    QVERIFY(rig.unit.command("T").isEmpty());
    rig.run(4);
    if (during == QLatin1String("mains-fail"))
        rig.unit.setMainsFailed(true);
    rig.run(4);
    if (during == QLatin1String("fault-after"))
        rig.unit.setFault(true);
    rig.run(8);
    QCOMPARE(ended.size(), 1);

    const std::vector<SelfTestRecord> tests = rig.selfTests();
    QCOMPARE(tests.size(), std::size_t(1));
    const SelfTestRecord &t = tests.front();
    qInfo("self-test: %s to %s, cell %.3f V before, %.3f V lowest, %.3f V after: %s",
          qPrintable(QDateTime::fromSecsSinceEpoch(t.start, Qt::UTC).toString(Qt::ISODate)),
          qPrintable(QDateTime::fromSecsSinceEpoch(t.end, Qt::UTC).toString(Qt::ISODate)),
          *t.cellBefore, *t.cellLowest, *t.cellAfter,
          qPrintable(BatteryRecords::resultText(t.result, true)));
    QCOMPARE(int(t.result), result);
    QVERIFY(std::abs(*t.cellBefore - cell) <= 0.006);
    QVERIFY(*t.cellLowest <= *t.cellBefore);
    QVERIFY(t.cellAfter);
    QCOMPARE(t.faultAfter, during == QLatin1String("fault-after"));
    // Unless the mains failed, the test ran its 10 s and the record its first reply after.
    // Only a real outage is a transfer: it begins where the test ends.
    rig.unit.setMainsFailed(false);
    rig.run(4);
    QCOMPARE(rig.transfers().size(), std::size_t(during == QLatin1String("mains-fail") ? 1 : 0));
    if (during.isEmpty())
        QVERIFY2(t.end - t.start >= 8 && t.end - t.start <= 12,
                 qPrintable(QString::number(t.end - t.start)));
    // Only the reply after it shows the fault: the power-state step has not logged that one.
    QCOMPARE(log.lines.join(u'\n').contains(QStringLiteral("fault after the test")), logged);
    QCOMPARE(rig.recorder.lastSelfTest()->start, t.start);
}

void TestBatteryOnSimulator::aTestWithADropLargerThanBeforeWarns()
{
    Rig rig;
    rig.run(10);
    QSignalSpy ended(&rig.recorder, &BatteryRecorder::selfTestEnded);
    // Three tests at 45 % load, an hour apart, then one at over four times the load.
    for (int load : {45, 45, 45, 200}) {
        rig.unit.setField(UpsUnit::Field::Load, load);
        rig.run(3600);
        QVERIFY(rig.unit.command("T").isEmpty());
        rig.run(16);
    }
    QCOMPARE(ended.size(), 4);
    const std::vector<SelfTestRecord> tests = rig.selfTests();
    QCOMPARE(tests.size(), std::size_t(4));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(tests[std::size_t(i)].result, SelfTestRecord::Result::Passed);
    QCOMPARE(tests[3].result, SelfTestRecord::Result::Warning);
    QVERIFY(ended.back().at(1).toString().contains(QStringLiteral("wearing out")));
}

void TestBatteryOnSimulator::aFileWithoutTheBatteryTablesGainsThem()
{
    TempProgramFolder folder;
    const QString path = folder.filePath(QStringLiteral("History.db"));
    QVERIFY(QFile::copy(QFINDTESTDATA("../data/history-written-through-qt-sql.db"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    FakeClock clock(kStart);
    UpsUnit unit;
    {
        BatteryRecorder recorder(path, clock);
        unit.setMainsFailed(true);
        for (int t = 0; t < 20; t += 2) {
            clock.advanceSeconds(2);
            unit.advance(2s);
            recorder.statusDecoded(
                ReplyDecoder::readStatus(QString::fromLatin1(unit.command("Q1"))), false);
        }
        recorder.runEnding();
    }
    SqliteDb db;
    QString error;
    QVERIFY2(HistoryDatabase::open(db, path, &error), qPrintable(error));
    QCOMPARE(BatteryRecords::totals(db).transfers, 1);
    // The readings written before are still there.
    SqliteStatement q(db, QStringLiteral("SELECT count(*) FROM raw"));
    QVERIFY(q.next());
    QVERIFY(q.int64(0) > 0);
}

QTEST_GUILESS_MAIN(TestBatteryOnSimulator)
#include "sim_batteryrecords.moc"
