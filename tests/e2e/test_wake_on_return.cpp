// The UPS's own return after a shutdown, as the simulator hears it: with [Wake] UpsReturnMin
// the switch-off names the minutes after which the UPS puts its output on again.
#include "MonitorHarness.h"

#include <QFile>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// COM1; 8 s of battery, 3 s once low; the UPS told to switch off after one minute ("S01").
const QByteArray kSettingsShortBattery = "1,0,8,0,3,1,30,1,2,0,\"\",0\r\n";

} // namespace

class WakeOnReturnOnSimulator : public QObject
{
    Q_OBJECT

private slots:
    void theSwitchOffComesBackWithMains();
};

void WakeOnReturnOnSimulator::theSwitchOffComesBackWithMains()
{
    MonitorHarness h;
    QFile platform(h.programFolder() + QStringLiteral("/platform.ini"));
    QVERIFY(platform.open(QIODevice::Append));
    platform.write("[Wake]\r\nUpsReturnMin=2\r\n");
    platform.close();
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettingsShortBattery));

    h.simulatorCommand("mains-fail");
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(h.upsReceived("S01R0002\r"), 1, 5000);
    QCOMPARE(h.upsReceived("S01\r"), 0);
    // Once the power-off was accepted, never before.
    QCOMPARE(h.switchOffTimes().size(), 1);
    QVERIFY(h.powerOffTimes().constFirst() <= h.switchOffTimes().constFirst());
    QCOMPARE(h.terminateMonitor(), 0);
}

QTEST_GUILESS_MAIN(WakeOnReturnOnSimulator)
#include "test_wake_on_return.moc"
