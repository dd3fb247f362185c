/*
 * Checks that MainAlertSource answers from live state: mains is normal only while the lblAc text
 * equals the normal word of the chosen language, and the seconds come from the shared module1
 * record, which cleanup() resets after each case.
 */
#include "common/Module1.h"
#include "common/StringTable.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "power/MainAlertSource.h"

#include <QTest>

class TestMainAlertSource : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // module1() outlives a case, so the offset of 1000 from a Chinese row would otherwise
        // carry over into the next one.
        module1().LanguageOffset = 0;
        module1().CountdownSeconds = 0;
    }

    void mainsIsNormalWhenTheIndicatorSaysSo_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("lblAc");
        QTest::addColumn<bool>("normal");
        QTest::newRow("english, normal") << 0 << "Normal" << true;
        QTest::newRow("english, fail") << 0 << "Fail" << false;
        QTest::newRow("english, the chinese normal") << 0 << "正 常" << false;
        QTest::newRow("chinese, normal") << 1000 << "正 常" << true;
        QTest::newRow("chinese, the english normal") << 1000 << "Normal" << false;
        // Before a status has filled the label, mains does not count as normal.
        QTest::newRow("indicator still empty") << 0 << "" << false;
    }

    void mainsIsNormalWhenTheIndicatorSaysSo()
    {
        QFETCH(int, offset);
        QFETCH(QString, lblAc);
        QFETCH(bool, normal);
        module1().LanguageOffset = int16_t(offset);
        MainState main;
        main.controls.setText(MainControl::lblAc, lblAc);

        const MainAlertSource source(main.controls);

        QCOMPARE(source.mainsNormal(), normal);
    }

    void secondsAreTheCountdownsAtEachAsking()
    {
        ControlModel controls;
        const MainAlertSource source(controls);
        // Set after the source was built: a number copied at construction could not give 117 and
        // then 116.
        module1().CountdownSeconds = 117;
        QCOMPARE(source.countdownSeconds(), 117);
        module1().CountdownSeconds = 116;
        QCOMPARE(source.countdownSeconds(), 116);
    }
};

QTEST_GUILESS_MAIN(TestMainAlertSource)
#include "test_mainalertsource.moc"
