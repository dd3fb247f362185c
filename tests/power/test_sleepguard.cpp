// A sleep of the machine against the UPS link, the countdown and the shutdown sequence, the time
// asleep given by a clock the test moves.
#include "support/FakeCloserRunner.h"
#include "support/FakePowerOff.h"
#include "support/FakeSleepClock.h"
#include "support/LinkFixture.h"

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
    Countdown countdown{state};
    FakeCloserRunner closer;
    FakePowerOff powerOff;
    ShutdownSequence shutdown{state.controls, commands, closer, powerOff};
    SleepGuard guard{state, link, countdown, shutdown, clock};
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
    const int secondsLeft = module1().CountdownSeconds;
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
    QCOMPARE(module1().CountdownSeconds, secondsLeft);
    QCOMPARE(f.state.LastReplyTick, f.state.PollTick);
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

QTEST_GUILESS_MAIN(SleepGuardTest)
#include "test_sleepguard.moc"
