// The power-failure countdown, one Timer2 tick at a time: the remaining seconds,
// the alert requests and the shutdown at zero.
#include "common/Module1.h"
#include "common/StringTable.h"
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
// 'N' mains normal (the timer running for another failure).
struct Run
{
    IntList seconds;    // CountdownSeconds after each tick
    IntList alerts;     // ticks (from 1) at which the alert was asked for
    int shutdownAt = 0; // the tick that asked for the shutdown, 0 for none
    int shutdowns = 0;
};

Run runTicks(const Settings &s, const QString &ticks)
{
    module1() = Module1{};
    SettingsRecord &r = module1().Settings;
    r[SettingsRecord::BattLifeMin] = int16_t(s.battMin);
    r[SettingsRecord::BattLifeSec] = int16_t(s.battSec);
    r[SettingsRecord::LowBattLifeMin] = int16_t(s.lowMin);
    r[SettingsRecord::LowBattLifeSec] = int16_t(s.lowSec);
    r[SettingsRecord::WarnLeadMin] = int16_t(s.warnLeadMin);
    r[SettingsRecord::WarnPeriodSec] = int16_t(s.warnPeriodSec);

    MainState state;
    Countdown countdown(state);
    Run run;
    int tick = 0;
    QObject::connect(&countdown, &Countdown::alertRequested, [&] { run.alerts << tick; });
    QObject::connect(&countdown, &Countdown::shutdownRequested, [&](int reason) {
        QCOMPARE(reason, 38);
        ++run.shutdowns;
        if (!run.shutdownAt)
            run.shutdownAt = tick;
    });
    for (QChar c : ticks) {
        ++tick;
        state.controls.setText(C::lblAc, LoadText(c == u'N' ? 26 : 24));
        state.controls.setText(C::lblBatt, LoadText(c == u'L' ? 28 : 26));
        countdown.tick();
        run.seconds << module1().CountdownSeconds;
    }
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
    void noOverflowAt999Minutes();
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
    QTest::newRow("reaches zero and asks once")
        << Settings{0, 3, 0, 0, 0, 30} << "FFF" << IntList{2, 1, 0} << IntList{} << 3;
    QTest::newRow("warning lead past the full time: alert at the first tick")
        << Settings{0, 10, 0, 0, 1, 30} << "FF" << IntList{9, 8} << IntList{1} << 0;
    QTest::newRow("alerts every period once past the warning start")
        << Settings{2, 0, 0, 0, 1, 2} << QString(64, u'F') << IntList{} << IntList{61, 63} << 0;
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
    MainState state;
    state.controls.setText(C::lblAc, LoadText(24));
    state.controls.setText(C::lblBatt, LoadText(26));
    Countdown countdown(state);
    countdown.tick();
    QCOMPARE(state.controls.text(C::Label13),
             QStringLiteral("System Will shutdown after 117 Seconds"));
}

void TestCountdown::noOverflowAt999Minutes()
{
    module1().Settings[SettingsRecord::BattLifeMin] = 999;
    module1().Settings[SettingsRecord::LowBattLifeMin] = 999;
    module1().Settings[SettingsRecord::WarnLeadMin] = 999;
    const Countdown::Times t = Countdown::times();
    QCOMPARE(t.full, 59940);
    QCOMPARE(t.lowBattery, 59940);
    QCOMPARE(t.warningStart, 0);
    const Run run = runTicks({999, 0, 999, 0, 2, 30}, "FFL");
    QCOMPARE(run.seconds, (IntList{59939, 59938, 59937}));
    QCOMPARE(run.shutdownAt, 0);
}

QTEST_GUILESS_MAIN(TestCountdown)
#include "test_countdown.moc"
