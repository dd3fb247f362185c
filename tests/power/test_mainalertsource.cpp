/*
 * The source is built once on a power state and a countdown and reads both live: flags set or
 * ticks made afterwards show in its next answer. Changing the language offset leaves the answer
 * about mains alone.
 */
#include "common/Module1.h"
#include "common/PowerState.h"
#include "power/Countdown.h"
#include "power/MainAlertSource.h"

#include <QTest>

class TestMainAlertSource : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { module1() = Module1{}; }

    // The alert closes on mains back, whatever language the window speaks meanwhile.
    void mainsFollowsThePowerStateInEveryLanguage()
    {
        PowerState power;
        const Countdown countdown(power);
        const MainAlertSource source(countdown, power);
        power.update({.mainsFailed = true});
        QVERIFY(!source.mainsNormal());
        module1().LanguageOffset = 1000;
        QVERIFY(!source.mainsNormal());
        // An update replaces the whole set of flags. mainsFailed is left out here, so it falls
        // back to false and mains reads normal although the battery is low.
        power.update({.batteryLow = true});
        QVERIFY(source.mainsNormal());
    }

    void secondsAreTheCountdownsAtEachAsking()
    {
        module1().Settings[SettingsRecord::BattLifeSec] = 118;
        PowerState power;
        power.update({.mainsFailed = true});
        Countdown countdown(power);
        const MainAlertSource source(countdown, power);
        countdown.tick();
        QCOMPARE(source.countdownSeconds(), 117);
        countdown.tick();
        QCOMPARE(source.countdownSeconds(), 116);
    }
};

QTEST_GUILESS_MAIN(TestMainAlertSource)
#include "test_mainalertsource.moc"
