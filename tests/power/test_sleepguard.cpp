// A sleep of the machine against the UPS link, the countdown and the shutdown sequence, the time
// asleep given by a clock the test moves.
#include "support/FakeCloserRunner.h"
#include "support/FakePowerOff.h"
#include "support/FakeSleepClock.h"
#include "support/LinkFixture.h"

#include "common/PowerState.h"
#include "power/Countdown.h"
#include "power/ShutdownSequence.h"
#include "power/SleepGuard.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "common/ProgramFolder.h"

using namespace std::chrono_literals;

namespace {

struct Fixture : LinkFixture
{
    Fixture()
    {
        setProgramFolder(dir.path());
        QObject::connect(&link, &UpsLink::polled, &guard, &SleepGuard::checkClock);
        // The power-state step's part that the countdown reads.
        QObject::connect(&link, &UpsLink::replyDecoded, &power,
                         [this](const UpsReading &r) { power.update(PowerFlags::of(r.status)); });
        link.setTimerEnabled(true);
        // The UPS has answered the last poll.
        link.pollTick();
        link.receive(SerialLine::comEvReceive,
                     makeStatusReply("220.0", "219.5", "045", "50.0", "2.25", "25.0"));
    }

    // One Timer1 tick that the UPS leaves unanswered, a second of awake time later.
    void silentPoll()
    {
        clock.pass(Countdown::Timer2Interval);
        link.pollTick();
    }

    QTemporaryDir dir;
    FakeSleepClock clock;
    PowerState power;
    Countdown countdown{power};
    FakeCloserRunner closer;
    FakePowerOff powerOff;
    ShutdownSequence shutdown{commands, closer, powerOff, power};
    SleepGuard guard{link, countdown, shutdown, clock};
};

} // namespace

class SleepGuardTest : public QObject
{
    Q_OBJECT
private slots:
    void theTimeAsleepIsNoMissedPoll_data();
    void theTimeAsleepIsNoMissedPoll();
    void logindsSleepStopsThePollsAndTheWakeReadsTheUpsFirst_data();
    void logindsSleepStopsThePollsAndTheWakeReadsTheUpsFirst();
    void aShutdownUnderWayIsLeftAlone();
    void theShutdownsOwnSleepEndsAtTheWake_data();
    void theShutdownsOwnSleepEndsAtTheWake();
    void aSleepDuringAnOutageCountsAgainstTheBattery_data();
    void aSleepDuringAnOutageCountsAgainstTheBattery();
};

void SleepGuardTest::theTimeAsleepIsNoMissedPoll_data()
{
    QTest::addColumn<int>("asleepMs");    // between the poll before and the poll after
    QTest::addColumn<int>("silentPolls"); // unanswered polls once awake
    QTest::addColumn<bool>("lost");

    // The poll sent just before the sleep never got its answer, and a USB adapter takes a few
    // seconds to come back: none of that is a dead line.
    QTest::newRow("an hour asleep") << 3600000 << 4 << false;
    QTest::newRow("an hour asleep, then a line that stays silent") << 3600000 << 5 << true;
    QTest::newRow("awake all along") << 0 << 4 << true;
    QTest::newRow("a stall shorter than a sleep") << 1500 << 4 << true;
}

void SleepGuardTest::theTimeAsleepIsNoMissedPoll()
{
    QFETCH(int, asleepMs);
    QFETCH(int, silentPolls);
    QFETCH(bool, lost);
    Fixture f;
    QSignalSpy awoken(&f.guard, &SleepGuard::awoken);
    f.silentPoll();
    f.clock.sleep(std::chrono::milliseconds(asleepMs));
    for (int i = 0; i < silentPolls; ++i)
        f.silentPoll();
    QCOMPARE(f.linkLosses > 0, lost);
    QCOMPARE(awoken.size(), asleepMs >= 2000 ? 1 : 0);
}

void SleepGuardTest::logindsSleepStopsThePollsAndTheWakeReadsTheUpsFirst_data()
{
    QTest::addColumn<bool>("polling"); // Timer1 ran before the sleep (its port had opened)

    QTest::newRow("a polled line") << true;
    QTest::newRow("a line that never opened stays unpolled") << false;
}

void SleepGuardTest::logindsSleepStopsThePollsAndTheWakeReadsTheUpsFirst()
{
    QFETCH(bool, polling);
    Fixture f;
    f.link.setTimerEnabled(polling);
    // Mains had failed: the countdown runs.
    f.link.receive(SerialLine::comEvReceive,
                   makeStatusReply("000.0", "219.5", "045", "50.0", "2.25", "25.0", "10000000"));
    f.countdown.setTimerEnabled(true);
    f.countdown.tick();
    const int secondsLeft = f.countdown.countdownSeconds();
    QSignalSpy ready(&f.guard, &SleepGuard::readyToSleep);
    QSignalSpy awoken(&f.guard, &SleepGuard::awoken);

    f.guard.prepareForSleep(true);
    QCOMPARE(ready.size(), 1);
    QVERIFY(!f.link.timerEnabled());
    QVERIFY(!f.countdown.timerEnabled());

    f.clock.sleep(10min);
    const int pollsBefore = f.writesOf("Q1\r");
    f.guard.prepareForSleep(false);
    QCOMPARE(awoken.size(), 1);
    QCOMPARE(awoken.at(0).at(0).value<std::chrono::milliseconds>(), 10min);
    QCOMPARE(f.link.timerEnabled(), polling);
    QCOMPARE(f.writesOf("Q1\r"), pollsBefore + (polling ? 1 : 0));
    // Nothing is decided on what was read before the sleep: the countdown waits for the reply.
    QVERIFY(!f.countdown.timerEnabled());
    QCOMPARE(f.countdown.countdownSeconds(), secondsLeft);
    QCOMPARE(f.link.lastReplyCount(), f.link.pollCount());
    // The clock's check after the next poll does not take the same sleep for a second one.
    f.silentPoll();
    QCOMPARE(awoken.size(), 1);
}

void SleepGuardTest::aShutdownUnderWayIsLeftAlone()
{
    Fixture f;
    f.shutdown.ShutdownSystem(ShutdownReason::Protection);
    f.link.setTimerEnabled(false); // as the sequence's own step stops it
    QSignalSpy ready(&f.guard, &SleepGuard::readyToSleep);

    f.guard.prepareForSleep(true);
    QCOMPARE(ready.size(), 1); // logind is not kept waiting
    f.clock.sleep(1h);
    const int pollsBefore = f.writesOf("Q1\r");
    f.guard.prepareForSleep(false);
    QVERIFY(!f.link.timerEnabled());
    QCOMPARE(f.writesOf("Q1\r"), pollsBefore);
}

void SleepGuardTest::theShutdownsOwnSleepEndsAtTheWake_data()
{
    QTest::addColumn<bool>("byLogind"); // else found by the wake watch's clock
    QTest::newRow("logind says it is awake") << true;
    // No poll runs to find it: the watch's own look at the clock does.
    QTest::newRow("found by the clock, logind silent") << false;
}

void SleepGuardTest::theShutdownsOwnSleepEndsAtTheWake()
{
    QFETCH(bool, byLogind);
    Fixture f;
    // As the coordinator does at the sequence's steps.
    QObject::connect(&f.shutdown, &ShutdownSequence::pollingStopRequested, &f.link,
                     [&f] { f.link.setTimerEnabled(false); });
    QObject::connect(&f.shutdown, &ShutdownSequence::watchingResumed, &f.link,
                     [&f] { f.link.setTimerEnabled(true); });
    f.shutdown.setAction(ShutdownAction::Hibernate);
    f.shutdown.ShutdownSystem(ShutdownReason::Protection);
    QCOMPARE(f.shutdown.phase(), ShutdownPhase::SleepRequested);
    QVERIFY(f.guard.wakeWatchActive());
    // A look before any sleep finds none.
    f.guard.wakeWatchTick();
    QCOMPARE(f.shutdown.phase(), ShutdownPhase::SleepRequested);

    f.clock.sleep(1h);
    const int pollsBefore = f.writesOf("Q1\r");
    if (byLogind)
        f.guard.prepareForSleep(false);
    else
        f.guard.wakeWatchTick();
    QCOMPARE(f.shutdown.phase(), ShutdownPhase::Idle);
    QVERIFY(!f.guard.wakeWatchActive());
    // Watching again, and the UPS asked at once: its reply decides.
    QVERIFY(f.link.timerEnabled());
    QCOMPARE(f.writesOf("Q1\r"), pollsBefore + 1);
}

void SleepGuardTest::aSleepDuringAnOutageCountsAgainstTheBattery_data()
{
    QTest::addColumn<bool>("byLogind"); // else found by the clock after a poll
    QTest::addColumn<int>("asleepS");
    QTest::addColumn<QByteArray>("bitsAfter"); // the fresh reply's status bits
    QTest::addColumn<int>("leftAfter");        // after the first tick, -1: no count runs
    QTest::addColumn<bool>("shutdown");

    QTest::newRow("a minute, mains still failed")
        << true << 60 << QByteArray("10000000") << 537 << false;
    QTest::newRow("a minute found by the clock")
        << false << 60 << QByteArray("10000000") << 537 << false;
    QTest::newRow("longer than the battery lasts")
        << true << 3600 << QByteArray("10000000") << 0 << true;
    QTest::newRow("mains back meanwhile") << true << 60 << QByteArray("00000000") << -1 << false;
    QTest::newRow("battery low on waking: the UPS's time holds")
        << true << 60 << QByteArray("11000000") << 120 << false;
}

void SleepGuardTest::aSleepDuringAnOutageCountsAgainstTheBattery()
{
    QFETCH(bool, byLogind);
    QFETCH(int, asleepS);
    QFETCH(QByteArray, bitsAfter);
    QFETCH(int, leftAfter);
    QFETCH(bool, shutdown);
    Fixture f;
    // Ten minutes of battery, two once low.
    module1().Settings[SettingsRecord::BattLifeMin] = 10;
    module1().Settings[SettingsRecord::LowBattLifeMin] = 2;
    module1().Settings[SettingsRecord::WarnPeriodSec] = 30;
    QSignalSpy shutdownAsked(&f.countdown, &Countdown::shutdownRequested);
    const QByteArray failed =
        makeStatusReply("000.0", "219.5", "045", "50.0", "2.25", "25.0", "10000000");
    f.link.receive(SerialLine::comEvReceive, failed);
    f.countdown.setTimerEnabled(true);
    f.countdown.tick();
    f.countdown.tick();
    QCOMPARE(f.countdown.countdownSeconds(), 598);

    if (byLogind) {
        f.guard.prepareForSleep(true);
        f.clock.sleep(std::chrono::seconds(asleepS));
        f.guard.prepareForSleep(false);
    } else {
        f.clock.sleep(std::chrono::seconds(asleepS));
        f.silentPoll();
    }
    // The fresh reply, and the power-state step's part that the countdown follows.
    f.link.receive(SerialLine::comEvReceive,
                   makeStatusReply("000.0", "219.5", "045", "50.0", "2.25", "25.0", bitsAfter));
    if (bitsAfter.startsWith('1'))
        f.countdown.setTimerEnabled(true);
    else
        f.countdown.resetCounters();
    if (f.countdown.timerEnabled())
        f.countdown.tick();

    QCOMPARE(f.countdown.secondsLeft().value_or(-1), leftAfter);
    QCOMPARE(shutdownAsked.size(), shutdown ? 1 : 0);
}

QTEST_GUILESS_MAIN(SleepGuardTest)
#include "test_sleepguard.moc"
