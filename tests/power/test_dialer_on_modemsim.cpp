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
    void aModemThatCameBackIsOpenedAtTheNextDial();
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

void TestDialerOnModemSim::aModemThatCameBackIsOpenedAtTheNextDial()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("modem"));
    const QString log = dir.filePath(QStringLiteral("modem.log"));
    SimulatorProcess modem(QStringLiteral(KESTREL_MODEMSIM_EXECUTABLE));
    // The first dial never hears a result: the port stays open when its wait runs out.
    QVERIFY(modem.start(link, log, {QStringLiteral("--results"), QStringLiteral("ok@3600,ok")}));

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
    module1().Settings[SettingsRecord::ModemPort] = 3;
    module1().Settings.PhoneNumber = QStringLiteral("6601234");
    auto status = [&] { return main.controls.text(C::Label13); };

    dialer.Dial();
    QTRY_COMPARE(SimulatorProcess::received(log).size(), 1);
    // Unplugged while the dial waits: the control lets go of the dead device by itself.
    QVERIFY(modem.stop());
    QTRY_VERIFY(!control.PortOpen());
    QVERIFY(wait.fire());
    QCOMPARE(status(), QStringLiteral("Can not dail,please check Modem line"));

    // A dial while it is away cannot open the port.
    dialer.Dial();
    QCOMPARE(status(), QStringLiteral("Modem can't use appointed COM port."));

    // Plugged back, behind the same path: the next dial finds it.
    QVERIFY(modem.start(link, log, {QStringLiteral("--results"), QStringLiteral("ok")}));
    dialer.Dial();
    QVERIFY(control.PortOpen());
    QTRY_COMPARE(status(), QStringLiteral("Succeed"));
    QVERIFY(wait.fire()); // the ring
    QVERIFY(wait.fire()); // the pause after the hang-up
    QVERIFY(!dialer.dialling());
    QVERIFY(!control.PortOpen());
    QVERIFY(modem.stop());
    module1().Settings = SettingsRecord{};
}

QTEST_GUILESS_MAIN(TestDialerOnModemSim)
#include "test_dialer_on_modemsim.moc"
