/*
 * Runs the real logind client and power-off code against a fake logind on a private bus. One test
 * asks whether a kind of sleep is available and checks the verdict and its wording. The other
 * takes a whole shutdown sequence set to hibernate through an accepted, a refused and an
 * unanswered request, then compares the final phase with what logind, the closer and the UPS line
 * recorded. Each test builds its own bus and objects; the bus address and the settings are
 * process-wide, so they are reset around every test.
 */
#include "support/FakeCloserRunner.h"
#include "support/FakeLogind.h"
#include "support/FakeSerialLine.h"
#include "support/TempProgramFolder.h"

#include "common/Module1.h"
#include "common/PowerState.h"
#include "platform/DBusLogindClient.h"
#include "platform/PlatformConfig.h"
#include "platform/SystemPowerOff.h"
#include "power/ShutdownSequence.h"
#include "upslink/SerialCommandSink.h"

#include <QSignalSpy>
#include <QtTest>

#include <optional>

using namespace std::chrono_literals;

// A sleep in place of the power-off, asked of a logind on a bus of the test's own: what it
// answers CanHibernate and its kin, and what a refused or silent sleep falls back to.
class TestSleepShutdown : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Whatever a test sets up, nothing reaches the machine's own logind.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kestrel-test-no-bus");
        // The settings are global, so the delay is pinned here; the exact UPS command compared at
        // the end of the fallback test is checked under this value.
        module1().Settings[SettingsRecord::UpsOffDelay] = 0;
    }
    // The same reset after each test, so that neither a changed bus address nor a changed delay
    // outlives the test that set it.
    void cleanup() { init(); }

    void aSleepIsOfferedOnlyWhenLogindSaysYes_data()
    {
        QTest::addColumn<ShutdownAction>("action");
        QTest::addColumn<FakeLogind::Answer>("answer");
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("detail");

        // The expected detail starts with the method asked, so Hibernate gives CanHibernate. A yes
        // stands alone, while the other answers carry their reason in brackets.
        QTest::newRow("hibernate: yes") << ShutdownAction::Hibernate << FakeLogind::Answer::Reply
                                        << "yes" << true << "CanHibernate: yes";
        // Nobody is there to type a password during an outage.
        QTest::newRow("hibernate: challenge")
            << ShutdownAction::Hibernate << FakeLogind::Answer::Reply << "challenge" << false
            << "CanHibernate: challenge (the system would ask for a password, which an "
               "unattended hibernate cannot give)";
        QTest::newRow("hibernate: no")
            << ShutdownAction::Hibernate << FakeLogind::Answer::Reply << "no" << false
            << "CanHibernate: no (this user may not sleep that way)";
        QTest::newRow("hybrid-sleep: na")
            << ShutdownAction::HybridSleep << FakeLogind::Answer::Reply << "na" << false
            << "CanHybridSleep: na (not available here: no swap space big enough for the image, "
               "or the kernel does not support it)";
        QTest::newRow("suspend-then-hibernate: yes")
            << ShutdownAction::SuspendThenHibernate << FakeLogind::Answer::Reply << "yes" << true
            << "CanSuspendThenHibernate: yes";
        // A question that ends in a D-Bus error still yields a verdict: not allowed, with the
        // error's text and name in the detail.
        QTest::newRow("the question refused")
            << ShutdownAction::Hibernate << FakeLogind::Answer::Refuse << "" << false
            << "CanHibernate failed: Access denied (org.freedesktop.DBus.Error.AccessDenied)";
    }
    void aSleepIsOfferedOnlyWhenLogindSaysYes()
    {
        QFETCH(ShutdownAction, action);
        QFETCH(FakeLogind::Answer, answer);
        QFETCH(QString, says);
        QFETCH(bool, allowed);
        QFETCH(QString, detail);
        LogindOnItsOwnBus own;
        QVERIFY2(own.isValid(), "dbus-daemon did not start, or the fake did not register");
        own.logind.answer = answer;
        own.logind.canSleepAnswer = says;
        DBusLogindClient logind(1s);
        SystemPowerOff powerOff(PlatformConfig(), logind);
        QSignalSpy found(&powerOff, &PowerOff::sleepAvailabilityFound);

        powerOff.checkSleep(action);
        // wait() counts only signals that come after it begins, so the answer has to arrive
        // through the event loop and not from inside checkSleep().
        QVERIFY(found.wait(5000));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0][0].value<ShutdownAction>(), action);
        const auto availability = found[0][1].value<PowerOff::Availability>();
        QCOMPARE(availability.allowed, allowed);
        QCOMPARE(availability.detail, detail);
        // Comparing the whole list also proves that one question was asked, and that it was the
        // one for this action.
        QCOMPARE(own.logind.canSleeps, QStringList{QLatin1String(logindCanMethod(action))});
    }

    void aSleepNotAcceptedFallsBackToThePowerOff_data()
    {
        QTest::addColumn<FakeLogind::Answer>("sleepAnswer");
        QTest::addColumn<QStringList>("powerOffs"); // asked of logind after the sleep
        QTest::addColumn<ShutdownPhase>("phase");
        QTest::addColumn<int>("closerStarts");

        QTest::newRow("accepted: the session kept, no power-off")
            << FakeLogind::Answer::Reply << QStringList{} << ShutdownPhase::SleepRequested << 0;
        QTest::newRow("refused: the closer, then the power-off")
            << FakeLogind::Answer::Refuse << QStringList{QStringLiteral("interactive=0")}
            << ShutdownPhase::PowerOffRequested << 1;
        QTest::newRow("never answered: the power-off at the call's limit")
            << FakeLogind::Answer::Never << QStringList{QStringLiteral("interactive=0")}
            << ShutdownPhase::PowerOffRequested << 1;
    }
    void aSleepNotAcceptedFallsBackToThePowerOff()
    {
        QFETCH(FakeLogind::Answer, sleepAnswer);
        QFETCH(QStringList, powerOffs);
        QFETCH(ShutdownPhase, phase);
        QFETCH(int, closerStarts);
        TempProgramFolder folder;
        LogindOnItsOwnBus own;
        QVERIFY(own.isValid());
        own.logind.sleepAnswer = sleepAnswer;
        // The row that is never answered has to run out this limit before the fallback starts, so
        // it is kept far below the 5 s wait further down.
        DBusLogindClient logind(300ms);
        SystemPowerOff powerOff(PlatformConfig(), logind);
        FakeSerialLine line;
        SerialCommandSink ups(line);
        FakeCloserRunner closer;
        // With its end set beforehand the closer needs no end() from the test, and the refused and
        // unanswered rows run on to the power-off by themselves.
        closer.endAtStart = CloserRunner::End::Finished;
        PowerState power;
        power.update(PowerFlags{true, false, false, false});
        ShutdownSequence sequence(ups, closer, powerOff, power);
        sequence.setAction(ShutdownAction::Hibernate);
        QSignalSpy finished(&sequence, &ShutdownSequence::finished);

        sequence.ShutdownSystem(ShutdownReason::Protection);
        QVERIFY(finished.wait(5000));
        // True in all three rows: a fallback to the power-off counts as success too, and only the
        // phase tells it from an accepted sleep.
        QCOMPARE(finished[0][0].toBool(), true);
        QCOMPARE(sequence.phase(), phase);
        // The sleep is asked for once in every row, so a refusal or a silence leads to the
        // power-off and not to a second try.
        QCOMPARE(own.logind.sleeps, QStringList{QStringLiteral("Hibernate interactive=0")});
        QStringList asked;
        // One bool per power-off request, turned into text to match the row: a single false
        // becomes "interactive=0", and no request leaves the list empty.
        for (bool interactive : own.logind.powerOffs)
            asked << QStringLiteral("interactive=%1").arg(int(interactive));
        QCOMPARE(asked, powerOffs);
        QCOMPARE(closer.starts, closerStarts);
        // Once, and only after an accepted request.
        QCOMPARE(line.writes, QList<QByteArray>{"S.5\r"});
    }
};

QTEST_GUILESS_MAIN(TestSleepShutdown)
#include "test_sleepshutdown.moc"
