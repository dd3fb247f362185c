#include "FakeWaitTimer.h"
#include "support/SimulatorProcess.h"

#include "common/Module1.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "platform/CommControl.h"
#include "platform/PlatformConfig.h"
#include "power/CommModemLine.h"
#include "power/Dialer.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace C = MainControl;

// The dialer on the real serial control, against the modem simulator on a pseudo-terminal.
// The ring and the pauses are ended by hand; the modem's words come over the line.
class TestDialerOnModemSim : public QObject
{
    Q_OBJECT
private slots:
    void busyThenThrough();
};

void TestDialerOnModemSim::busyThenThrough()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("modem"));
    const QString log = dir.filePath(QStringLiteral("modem.log"));
    SimulatorProcess modem(QStringLiteral(KESTREL_MODEMSIM_EXECUTABLE));
    QVERIFY(modem.start(link, log, {QStringLiteral("--results"), QStringLiteral("busy,ok")}));

    PlatformConfig platform;
    platform.setDevicePath(3, link);
    CommControl control(platform);
    CommModemLine line(control);
    MainState main;
    FakeWaitTimer wait;
    Dialer dialer(main, line, &wait);
    QObject::connect(&control, &CommControl::OnComm, &dialer, [&] {
        const int event = control.CommEvent();
        dialer.receive(event, event == SerialLine::comEvReceive ? control.Input() : QByteArray());
    });
    QSignalSpy beeps(&dialer, &Dialer::beepRequested);
    module1().Settings[SettingsRecord::ModemPort] = 3;
    module1().Settings.PhoneNumber = QStringLiteral(" 6601234 \r\n");
    auto status = [&] { return main.controls.text(C::Label13); };

    dialer.Dial();
    QVERIFY(control.PortOpen());
    QCOMPARE(control.Settings(), QStringLiteral("9600,N,8,1"));
    QTRY_COMPARE(status(), QStringLiteral("Busy"));
    QCOMPARE(wait.interval(), Dialer::HangUpPause);
    QVERIFY(wait.fire());
    QCOMPARE(status(), QStringLiteral("dialling times:1"));
    QTRY_COMPARE(status(), QStringLiteral("Succeed"));
    QCOMPARE(wait.interval(), Dialer::RingTime);
    QVERIFY(wait.fire());
    QCOMPARE(status(), QStringLiteral("Hang up"));
    QVERIFY(wait.fire());
    QCOMPARE(status(), QStringLiteral("Succeed"));
    QVERIFY(!dialer.dialling());
    QVERIFY(!control.PortOpen());
    QCOMPARE(beeps.size(), 2);

    // The control characters of the stored number never reached the modem.
    QTRY_COMPARE(SimulatorProcess::received(log),
                 (QList<QByteArray>{"ATDT6601234;\r", "ATH\r", "ATDT6601234;\r", "ATH\r"}));
    QVERIFY(modem.stop());
    module1().Settings = SettingsRecord{};
}

QTEST_GUILESS_MAIN(TestDialerOnModemSim)
#include "test_dialer_on_modemsim.moc"
