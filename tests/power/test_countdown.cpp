// The power-failure countdown, one Timer2 tick at a time: the remaining seconds,
// the alert requests and the shutdown at zero.
#include "common/Module1.h"
#include "common/PowerState.h"
#include "common/StringTable.h"
#include "mainmodel/CountdownView.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "power/Countdown.h"

#include <QtTest>

namespace {

namespace C = MainControl;

using IntList = QList<int>;

struct Settings
{
    int battMin, battSec, lowMin, lowSec, warnLeadMin, warnPeriodSec;
};

// One tick per character: 'F' mains failed, 'L' mains failed and battery low,
// 'N' mains normal (the timer running for another failure), 'B' mains normal and
// battery low, '-' a tick with the link lost since the last decoded reply (the power state
// held as the last reply left it).
struct Run
{
    IntList seconds;    // CountdownSeconds after each tick
    IntList alerts;     // ticks (from 1) at which the alert was asked for
    IntList told;       // secondsLeft() at each ticked(), -1 for none
    int shutdownAt = 0; // the tick that asked for the shutdown, 0 for none
    int shutdowns = 0;
    bool timerRunning = false; // after the last tick
    QString statusLine;        // after the last tick
};

void applySettings(const Settings &s)
{
    SettingsRecord &r = module1().Settings;
    r[SettingsRecord::BattLifeMin] = int16_t(s.battMin);
    r[SettingsRecord::BattLifeSec] = int16_t(s.battSec);
    r[SettingsRecord::LowBattLifeMin] = int16_t(s.lowMin);
    r[SettingsRecord::LowBattLifeSec] = int16_t(s.lowSec);
    r[SettingsRecord::WarnLeadMin] = int16_t(s.warnLeadMin);
    r[SettingsRecord::WarnPeriodSec] = int16_t(s.warnPeriodSec);
}

// The countdown on a power state, with the status line drawn from it.
struct Rig
{
    PowerState power;
    MainState state;
    Countdown countdown{power};
    CountdownView view{state.controls, countdown};

    // A decoded reply's state, as the power-state step takes it.
    void showReply(bool mainsFailed, bool batteryLow)
    {
        power.update({.mainsFailed = mainsFailed, .batteryLow = batteryLow});
    }
    QString statusLine() const { return state.controls.text(C::Label13); }
};

// The ticks of `ticks` on the rig's countdown, with its timer enabled as a reply showing a
// failure enables it; `run` gathers what came out.
void playTicks(Rig &rig, const QString &ticks, Run &run)
{
    Countdown &countdown = rig.countdown;
    int tick = int(run.seconds.size());
    // Connections for this call only: they capture its locals.
    QObject scope;
    QObject::connect(&countdown, &Countdown::alertRequested, &scope, [&] { run.alerts << tick; });
    QObject::connect(&countdown, &Countdown::ticked, &scope,
                     [&] { run.told << countdown.secondsLeft().value_or(-1); });
    QObject::connect(&countdown, &Countdown::shutdownRequested, &scope, [&] {
        ++run.shutdowns;
        if (!run.shutdownAt)
            run.shutdownAt = tick;
    });
    bool lost = false;
    countdown.setTimerEnabled(true);
    for (QChar c : ticks) {
        ++tick;
        if (c == u'-') {
            if (!lost)
                countdown.linkLost();
            lost = true;
        } else {
            if (lost)
                countdown.linkBack();
            lost = false;
            rig.showReply(c == u'F' || c == u'L', c == u'L' || c == u'B');
        }
        // A stopped timer does not tick.
        if (countdown.timerEnabled())
            countdown.tick();
        run.seconds << countdown.countdownSeconds();
    }
    run.timerRunning = countdown.timerEnabled();
    run.statusLine = rig.statusLine();
}

Run runTicks(const Settings &s, const QString &ticks)
{
    module1() = Module1{};
    applySettings(s);
    Rig rig;
    Run run;
    playTicks(rig, ticks, run);
    return run;
}

} // namespace

class TestCountdown : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { module1() = Module1{}; }
    void counts_data();
    void counts();
    void statusLineShowsTheSecondsLeft();
    void aChangeOfLanguageKeepsTheTimeLeft();
    void noOverflowAt999Minutes();
    void aLostLinkDuringAFailureCountsOn_data();
    void aLostLinkDuringAFailureCountsOn();
    void aSaveKeepsTheSecondsCounted_data();
    void aSaveKeepsTheSecondsCounted();
    void ticksOncePerSecond();
};

void TestCountdown::counts_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QString>("ticks");
    QTest::addColumn<IntList>("seconds");
    QTest::addColumn<IntList>("alerts");
    QTest::addColumn<int>("shutdownAt");

    QTest::newRow("no battery time: shut down at the first tick")
        << Settings{0, 0, 0, 0, 0, 30} << "F" << IntList{0} << IntList{1} << 1;
    QTest::newRow("counts down one a second")
        << Settings{0, 5, 0, 0, 0, 30} << "FFF" << IntList{4, 3, 2} << IntList{} << 0;
    // A lead of 0: the alert at no time left, as the shutdown begins.
    QTest::newRow("reaches zero and asks once")
        << Settings{0, 3, 0, 0, 0, 30} << "FFF" << IntList{2, 1, 0} << IntList{3} << 3;
    QTest::newRow("warning lead past the full time: alert at the first tick")
        << Settings{0, 10, 0, 0, 1, 30} << "FF" << IntList{9, 8} << IntList{1} << 0;
    QTest::newRow("alerts every period from the lead on")
        << Settings{2, 0, 0, 0, 1, 2} << QString(64, u'F') << IntList{} << IntList{60, 62, 64} << 0;
    // 10 min, 3 min once low, 2 min lead: a low battery early must still bring the alert.
    QTest::newRow("low battery early: the alert comes at the lead")
        << Settings{10, 0, 3, 0, 2, 30} << QString(u'F') + QString(61, u'L') << IntList{}
        << IntList{62} << 0;
    QTest::newRow("low battery cut below the lead: the alert at once")
        << Settings{10, 0, 1, 0, 2, 30} << "FLL" << IntList{599, 60, 59} << IntList{2} << 0;
    QTest::newRow("low battery with mains present: the time held, no alert above the lead")
        << Settings{0, 20, 0, 5, 0, 30} << QString(22, u'B') << IntList{} << IntList{} << 0;
    QTest::newRow("low battery drops the time to L once, then counts on")
        << Settings{0, 20, 0, 5, 0, 30} << "FLLLF" << IntList{19, 5, 4, 3, 2} << IntList{} << 0;
    QTest::newRow("low battery below L just counts")
        << Settings{0, 4, 0, 9, 0, 30} << "FL" << IntList{3, 2} << IntList{} << 0;
    QTest::newRow("mains normal with the timer running holds the time")
        << Settings{0, 10, 0, 0, 0, 30} << "FFNNF" << IntList{9, 8, 8, 8, 7} << IntList{} << 0;
    QTest::newRow("a period of 0 alerts once at the warning start")
        << Settings{0, 5, 0, 0, 1, 0} << "FFFF" << IntList{4, 3, 2, 1} << IntList{1} << 0;
}

void TestCountdown::counts()
{
    QFETCH(Settings, settings);
    QFETCH(QString, ticks);
    QFETCH(IntList, seconds);
    QFETCH(IntList, alerts);
    QFETCH(int, shutdownAt);

    const Run run = runTicks(settings, ticks);
    if (!seconds.isEmpty())
        QCOMPARE(run.seconds, seconds);
    QCOMPARE(run.alerts, alerts);
    QCOMPARE(run.shutdownAt, shutdownAt);
    QCOMPARE(run.shutdowns, shutdownAt ? 1 : 0);
}

void TestCountdown::statusLineShowsTheSecondsLeft()
{
    module1().Settings[SettingsRecord::BattLifeSec] = 118;
    module1().Settings[SettingsRecord::WarnPeriodSec] = 30;
    Rig rig;
    rig.showReply(true, false);
    rig.countdown.tick();
    QCOMPARE(rig.statusLine(), QStringLiteral("System Will shutdown after 117 Seconds"));
}

void TestCountdown::aChangeOfLanguageKeepsTheTimeLeft()
{
    // Ten minutes of battery, two once low; the window's texts change language mid-count,
    // before the next reply writes its labels again.
    module1().Settings[SettingsRecord::BattLifeMin] = 10;
    module1().Settings[SettingsRecord::LowBattLifeMin] = 2;
    module1().Settings[SettingsRecord::WarnPeriodSec] = 30;
    Rig rig;
    Run run;
    playTicks(rig, QStringLiteral("FFF"), run);
    QCOMPARE(run.seconds, (IntList{599, 598, 597}));

    module1().LanguageOffset = 1000;
    rig.countdown.tick();
    QCOMPARE(rig.countdown.countdownSeconds(), 596);
    QCOMPARE(rig.statusLine(), LoadText(TextId::SystemWillShutdownAfter) + QStringLiteral(" 596 ") +
                                   LoadText(TextId::Seconds));
    module1().LanguageOffset = 0;
}

void TestCountdown::noOverflowAt999Minutes()
{
    module1().Settings[SettingsRecord::BattLifeMin] = 999;
    module1().Settings[SettingsRecord::LowBattLifeMin] = 999;
    module1().Settings[SettingsRecord::WarnLeadMin] = 999;
    const Countdown::Times t = Countdown::times();
    QCOMPARE(t.full, 59940);
    QCOMPARE(t.lowBattery, 59940);
    QCOMPARE(t.warningLead, 59940);
    const Run run = runTicks({999, 0, 999, 0, 2, 30}, QStringLiteral("FFL"));
    QCOMPARE(run.seconds, (IntList{59939, 59938, 59937}));
    QCOMPARE(run.shutdownAt, 0);
}

void TestCountdown::aLostLinkDuringAFailureCountsOn_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QString>("ticks");
    QTest::addColumn<IntList>("seconds");
    QTest::addColumn<IntList>("told"); // what each tick tells the tray, -1 for no count
    QTest::addColumn<int>("shutdownAt");
    QTest::addColumn<bool>("timerRunning");
    QTest::addColumn<QString>("statusLine");

    const Settings fiveSeconds{0, 5, 0, 2, 0, 30};
    QTest::newRow("on battery: counts down to the shutdown")
        << fiveSeconds << "FF---" << IntList{4, 3, 2, 1, 0} << IntList{4, 3, 2, 1, 0} << 5 << true
        << "System Will shutdown after 0 Seconds";
    QTest::newRow("battery low: the cut holds, the count goes on")
        << Settings{0, 20, 0, 5, 0, 30} << "FL--" << IntList{19, 5, 4, 3} << IntList{19, 5, 4, 3}
        << 0 << true << "System Will shutdown after 3 Seconds";
    QTest::newRow("link back with mains failed: counts on as before")
        << fiveSeconds << "F--F" << IntList{4, 3, 2, 1} << IntList{4, 3, 2, 1} << 0 << true
        << "System Will shutdown after 1 Seconds";
    QTest::newRow("link back with a low battery: the reply cuts the time")
        << Settings{0, 20, 0, 5, 0, 30} << "F--L" << IntList{19, 18, 17, 5}
        << IntList{19, 18, 17, 5} << 0 << true << "System Will shutdown after 5 Seconds";
    // The timer stops at the loss; the held time stays.
    QTest::newRow("mains normal: the countdown stops where it stood")
        << fiveSeconds << "FN-" << IntList{4, 4, 4} << IntList{4, -1} << 0 << false
        << "System Will shutdown after 4 Seconds";
}

void TestCountdown::aLostLinkDuringAFailureCountsOn()
{
    QFETCH(Settings, settings);
    QFETCH(QString, ticks);
    QFETCH(IntList, seconds);
    QFETCH(IntList, told);
    QFETCH(int, shutdownAt);
    QFETCH(bool, timerRunning);
    QFETCH(QString, statusLine);

    const Run run = runTicks(settings, ticks);
    QCOMPARE(run.seconds, seconds);
    QCOMPARE(run.told, told);
    QCOMPARE(run.shutdownAt, shutdownAt);
    QCOMPARE(run.timerRunning, timerRunning);
    QCOMPARE(run.statusLine, statusLine);
}

void TestCountdown::aSaveKeepsTheSecondsCounted_data()
{
    QTest::addColumn<Settings>("before");
    QTest::addColumn<QString>("ticks"); // before the save
    QTest::addColumn<Settings>("after");
    QTest::addColumn<int>("left");     // CountdownSeconds right after the save
    QTest::addColumn<int>("shown");    // the seconds the status line shows then; -1: none
    QTest::addColumn<int>("nextTick"); // and after one more tick with mains failed

    const Settings twentySeconds{0, 20, 0, 5, 0, 30};
    QTest::newRow("no countdown: the new full time")
        << twentySeconds << "" << Settings{1, 0, 0, 5, 0, 30} << 60 << -1 << 59;
    QTest::newRow("longer: the new total less the seconds spent")
        << twentySeconds << "FFFFF" << Settings{1, 0, 0, 5, 0, 30} << 55 << 55 << 54;
    QTest::newRow("shorter: the new total less the seconds spent")
        << twentySeconds << "FFFFF" << Settings{0, 8, 0, 5, 0, 30} << 3 << 3 << 2;
    QTest::newRow("spent more than the new total: one second left")
        << twentySeconds << "FFFFF" << Settings{0, 3, 0, 5, 0, 30} << 1 << 1 << 0;
    QTest::newRow("low battery: the cut is not time spent, the next tick cuts again")
        << twentySeconds << "FFL" << Settings{1, 0, 0, 5, 0, 30} << 58 << 58 << 5;
    // The status line keeps what it showed: no count runs.
    QTest::newRow("mains present: nothing spent")
        << twentySeconds << "BB" << Settings{1, 0, 0, 5, 0, 30} << 60 << 20 << 59;
}

void TestCountdown::aSaveKeepsTheSecondsCounted()
{
    QFETCH(Settings, before);
    QFETCH(QString, ticks);
    QFETCH(Settings, after);
    QFETCH(int, left);
    QFETCH(int, shown);
    QFETCH(int, nextTick);

    module1() = Module1{};
    applySettings(before);
    Rig rig;
    Run run;
    playTicks(rig, ticks, run);

    applySettings(after);
    rig.countdown.settingsSaved();
    QCOMPARE(rig.countdown.countdownSeconds(), left);
    QCOMPARE(rig.statusLine(),
             shown < 0 ? QString()
                       : QStringLiteral("System Will shutdown after %1 Seconds").arg(shown));
    const bool batteryLow = ticks.endsWith(u'L');
    playTicks(rig, batteryLow ? QStringLiteral("L") : QStringLiteral("F"), run);
    QCOMPARE(rig.countdown.countdownSeconds(), nextTick);
}

void TestCountdown::ticksOncePerSecond()
{
    // Each tick takes one second off the battery time: a slower timer runs the battery flat
    // before the shutdown.
    PowerState power;
    Countdown countdown(power);
    QCOMPARE(countdown.timerInterval(), std::chrono::milliseconds(1000));
    countdown.setTimerEnabled(true);
    QCOMPARE(countdown.timerInterval(), std::chrono::milliseconds(1000));
}

QTEST_GUILESS_MAIN(TestCountdown)
#include "test_countdown.moc"
