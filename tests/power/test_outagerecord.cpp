// The outage's count kept across a restart: what a start makes of the record it finds, and when
// a run writes it.
#include "support/FakeClock.h"
#include "support/FakeSleepClock.h"
#include "support/FileBytes.h"
#include "support/TempProgramFolder.h"

#include "common/Module1.h"
#include "common/PowerState.h"
#include "power/Countdown.h"
#include "power/OutageRecord.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;
using Saved = OutageRecord::Saved;

namespace {

const QByteArray kBoot = "5e2a0c1e-boot-a";
// The battery lasts a minute, 10 s once low.
constexpr int kFull = 60;
constexpr int kLow = 10;

// A run: the countdown on a power state, its record in the program folder. The timer is
// switched on as the power-state step does, and ticked by hand.
struct Run
{
    explicit Run(TempProgramFolder &folder, const FakeSleepClock &clock,
                 const QByteArray &boot = kBoot)
        : record(folder.filePath(QStringLiteral("outage.state")), countdown, power, clock, boot)
    {
    }

    void reply(bool mainsFailed, bool batteryLow = false)
    {
        power.update(PowerFlags{mainsFailed, batteryLow, false, false});
        countdown.setTimerEnabled(mainsFailed || batteryLow);
        if (!mainsFailed)
            countdown.resetCounters();
    }

    PowerState power;
    Countdown countdown{power};
    OutageRecord record;
};

} // namespace

class OutageRecordTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void aStartDecidesFromTheRecord_data();
    void aStartDecidesFromTheRecord();
    void aRunWritesWhenTheCourseChanges();
    void aRecordRoundTrips();
    void aBootThatCannotBeToldKeepsNoRecord();

private:
    QString recordPath() const { return m_folder->filePath(QStringLiteral("outage.state")); }
    QByteArray recordBytes() const { return readFileBytes(recordPath()); }
    QByteArray logBytes() const
    {
        return readFileBytes(m_folder->filePath(QStringLiteral("System.log")));
    }

    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<FakeClock> m_wall;
};

void OutageRecordTest::init()
{
    m_wall.reset();
    m_folder = std::make_unique<TempProgramFolder>();
    m_wall = std::make_unique<FakeClock>(QDateTime(QDate(2002, 1, 24), QTime(9, 5, 7)));
    SettingsRecord &s = module1().Settings;
    s[SettingsRecord::BattLifeMin] = 0;
    s[SettingsRecord::BattLifeSec] = kFull;
    s[SettingsRecord::LowBattLifeMin] = 0;
    s[SettingsRecord::LowBattLifeSec] = kLow;
    s[SettingsRecord::WarnLeadMin] = 0;
    s[SettingsRecord::WarnPeriodSec] = 2;
}

void OutageRecordTest::aStartDecidesFromTheRecord_data()
{
    QTest::addColumn<QByteArray>("file");    // %A the time of its last write, %S its end
    QTest::addColumn<int>("sinceWrite");     // seconds from the last write to this start
    QTest::addColumn<int>("sinceEnd");       // seconds from the recorded end to this start
    QTest::addColumn<bool>("mainsFailed");   // what the first reply says
    QTest::addColumn<int>("leftAfterTick");  // CountdownSeconds after the first tick
    QTest::addColumn<bool>("shutdownAsked"); // by that tick
    QTest::addColumn<QByteArray>("logged");  // a line of System.log, or empty for none
    QTest::addColumn<bool>("kept");          // a record is in the folder after the tick

    const QByteArray record =
        "boot=" + kBoot + "\nstarted=2002-01-24T09:04:47\ncounted=20\nleft=40\nat=%A\n";
    const QByteArray stopped = record + "stopped=%S\n";
    // Killed (the watchdog's abort, SIGKILL): down since its last write.
    QTest::newRow("killed 5 s after its last write")
        << record << 5 << 0 << true << 34 << false
        << QByteArray("The outage that began at 2002-01-24 9:04:47 goes on: 35 s of battery "
                      "time left")
        << true;
    // systemctl restart, an upgrade: the run's end was written.
    QTest::newRow("ended in order 3 s before the start")
        << stopped << 12 << 3 << true << 27 << false
        << QByteArray("goes on: 28 s of battery time left") << true;
    QTest::newRow("the battery time ran out while it was down")
        << record << 45 << 0 << true << 0 << true << QByteArray("goes on: 0 s of battery") << true;
    // Not this outage: the battery would not have lasted that long.
    QTest::newRow("ended longer ago than the battery lasts")
        << stopped << 80 << kFull << true << kFull - 1 << false
        << QByteArray("The outage record of 2002-01-24 9:04:47 ended 60 s before this start, "
                      "longer than the battery lasts: the count starts from the full battery "
                      "time")
        << true;
    QTest::newRow("from an earlier boot")
        << QByteArray(record).replace(kBoot, "another-boot") << 5 << 0 << true << kFull - 1 << false
        << QByteArray("The outage record of 2002-01-24 9:04:47 is from an earlier boot: the "
                      "count starts from the full battery time")
        << true;
    QTest::newRow("not a record")
        << QByteArray("boot=" + kBoot + "\nleft=forty\n") << 5 << 0 << true << kFull - 1 << false
        << QByteArray("cannot be read: the count starts from the full battery time") << true;
    QTest::newRow("mains normal at the start clears it")
        << record << 5 << 0 << false << 0 << false << QByteArray() << false;
}

void OutageRecordTest::aStartDecidesFromTheRecord()
{
    QFETCH(QByteArray, file);
    QFETCH(int, sinceWrite);
    QFETCH(int, sinceEnd);
    QFETCH(bool, mainsFailed);
    QFETCH(int, leftAfterTick);
    QFETCH(bool, shutdownAsked);
    QFETCH(QByteArray, logged);
    QFETCH(bool, kept);
    FakeSleepClock clock;
    const std::chrono::milliseconds written = clock.sinceBoot();
    clock.pass(std::chrono::seconds(sinceWrite - sinceEnd));
    const std::chrono::milliseconds ended = clock.sinceBoot();
    clock.pass(std::chrono::seconds(sinceEnd));
    QVERIFY(writeFileBytes(recordPath(),
                           QByteArray(file)
                               .replace("%A", QByteArray::number(qint64(written.count())))
                               .replace("%S", QByteArray::number(qint64(ended.count())))));

    Run run(*m_folder, clock);
    QSignalSpy shutdown(&run.countdown, &Countdown::shutdownRequested);
    run.reply(mainsFailed);
    if (mainsFailed)
        run.countdown.tick();

    QCOMPARE(run.countdown.countdownSeconds(), leftAfterTick);
    QCOMPARE(shutdown.size(), shutdownAsked ? 1 : 0);
    if (logged.isEmpty())
        QVERIFY2(logBytes().isEmpty(), logBytes().constData());
    else
        QVERIFY2(logBytes().contains(logged), logBytes().constData());
    QCOMPARE(QFile::exists(recordPath()), kept);
    if (!kept)
        return;
    // What the record says now holds from now on, and no end time: this run goes on.
    const std::optional<Saved> now = Saved::parse(recordBytes());
    QVERIFY2(now, recordBytes().constData());
    QCOMPARE(now->boot, kBoot);
    QVERIFY(!now->stopped);
    QVERIFY(std::abs(int(now->left) - leftAfterTick) <= 1);
}

// Written at the count's start and when the time left jumps, not at each tick; gone with the
// outage; the run's end noted.
void OutageRecordTest::aRunWritesWhenTheCourseChanges()
{
    FakeSleepClock clock;
    Run run(*m_folder, clock);
    run.reply(true);
    QVERIFY(!QFile::exists(recordPath()));
    run.countdown.tick();
    const QByteArray first = recordBytes();
    std::optional<Saved> saved = Saved::parse(first);
    QVERIFY2(saved, first.constData());
    QCOMPARE(saved->left, kFull - 1);
    QCOMPARE(saved->counted, 1);
    QCOMPARE(saved->started, QDateTime(QDate(2002, 1, 24), QTime(9, 5, 6)));

    // A second a second: nothing to write.
    for (int i = 0; i < 10; ++i) {
        clock.pass(1s);
        run.countdown.tick();
    }
    QCOMPARE(recordBytes(), first);
    // Ticks falling behind the clock (a busy loop) past the slack are written.
    clock.pass(3s);
    run.countdown.tick();
    saved = Saved::parse(recordBytes());
    QVERIFY(saved);
    QCOMPARE(saved->left, kFull - 12);
    QCOMPARE(saved->at, clock.sinceBoot());

    // A low battery cuts the time left.
    clock.pass(1s);
    run.reply(true, true);
    run.countdown.tick();
    saved = Saved::parse(recordBytes());
    QVERIFY(saved);
    QCOMPARE(saved->left, kLow);
    QCOMPARE(saved->at, clock.sinceBoot());

    // The run ends in order, on battery: the end is noted for the next start.
    clock.pass(1s);
    run.record.runEnded();
    saved = Saved::parse(recordBytes());
    QVERIFY(saved);
    QCOMPARE(saved->stopped, std::optional(clock.sinceBoot()));

    // Mains back: the outage is over.
    run.reply(false);
    QVERIFY(!QFile::exists(recordPath()));
    QVERIFY2(logBytes().isEmpty(), logBytes().constData());
}

void OutageRecordTest::aRecordRoundTrips()
{
    const Saved s{kBoot,    QDateTime(QDate(2002, 1, 24), QTime(9, 4, 47)), 20, 40, 3600000ms,
                  3605000ms};
    QCOMPARE(s.bytes(), "boot=" + kBoot +
                            "\nstarted=2002-01-24T09:04:47\ncounted=20\nleft=40\nat=3600000\n"
                            "stopped=3605000\n");
    const std::optional<Saved> back = Saved::parse(s.bytes());
    QVERIFY(back);
    QCOMPARE(back->bytes(), s.bytes());
    for (const QByteArray &bad :
         {QByteArray(), QByteArray("boot=x\ncounted=1\nleft=2\n"),
          QByteArray("boot=x\nstarted=2002-01-24T09:04:47\ncounted=-1\nleft=2\nat=3\n"),
          QByteArray("boot=x\nstarted=2002-01-24T09:04:47\ncounted=1\nleft=2\nat=3\nstopped=\n"),
          QByteArray("no record at all")})
        QVERIFY2(!Saved::parse(bad), bad.constData());
}

// No boot id (a sandbox that hides /proc/sys): a record could never be taken up again, so
// none is written, and the log says once what a restart then costs.
void OutageRecordTest::aBootThatCannotBeToldKeepsNoRecord()
{
    FakeSleepClock clock;
    Run run(*m_folder, clock, QByteArray());
    run.reply(true);
    run.countdown.tick();
    clock.pass(1s);
    run.reply(true, true);
    run.countdown.tick();
    run.record.runEnded();
    QVERIFY(!QFile::exists(recordPath()));
    QCOMPARE(logBytes().count("The outage's count cannot be kept in " + recordPath().toUtf8() +
                              " (the kernel's boot id cannot be read): started again during "
                              "this outage, the program would count from the full battery time"),
             1);
}

QTEST_GUILESS_MAIN(OutageRecordTest)
#include "test_outagerecord.moc"
