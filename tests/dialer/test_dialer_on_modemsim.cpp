#include "FakeWaitTimer.h"
#include "support/SimulatorProcess.h"

#include "common/Module1.h"
#include "common/PowerState.h"
#include "dialer/Dialer.h"
#include "mainmodel/DialerView.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "platform/CommControl.h"
#include "platform/PlatformConfig.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace C = MainControl;

namespace {

// The real serial control on COM3, a dialer on it with waits the test ends by hand, and the
// modem simulator's link and log in a folder of their own.
struct ModemRig
{
    ModemRig()
    {
        // As the controller sets up the modem's control: every arrival raises the event.
        control.setInputLen(0);
        control.setRThreshold(1);
        QObject::connect(&control, &CommControl::OnComm, &dialer, [this] {
            const int event = control.CommEvent();
            dialer.receive(event,
                           event == SerialLine::comEvReceive ? control.Input() : QByteArray());
        });
        module1().Settings[SettingsRecord::ModemPort] = 3;
    }
    ~ModemRig() { module1().Settings = SettingsRecord{}; }

    bool startModem(const QString &results)
    {
        return modem.start(link, log, {QStringLiteral("--results"), results});
    }
    QString status() const { return main.controls.text(C::Label13); }

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("modem"));
    const QString log = dir.filePath(QStringLiteral("modem.log"));
    SimulatorProcess modem{QStringLiteral(KESTREL_MODEMSIM_EXECUTABLE)};
    // The control copies its map when it is made, so COM3 is in it from the start.
    PlatformConfig platform = [this] {
        PlatformConfig config;
        config.setDevicePath(3, link);
        return config;
    }();
    CommControl control{platform};
    MainState main;
    PowerState power;
    FakeWaitTimer wait;
    Dialer dialer{power, control, &wait};
    DialerView view{main.controls, dialer};
};

} // namespace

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
    ModemRig r;
    QVERIFY(r.dir.isValid());
    QVERIFY(r.startModem(QStringLiteral("busy,ok")));
    QSignalSpy beeps(&r.dialer, &Dialer::beepRequested);
    module1().Settings.PhoneNumber = QStringLiteral(" 6601234 \r\n");

    r.dialer.Dial();
    QVERIFY(r.control.PortOpen());
    QCOMPARE(r.control.Settings(), QStringLiteral("9600,N,8,1"));
    QTRY_COMPARE(r.status(), QStringLiteral("Busy"));
    QCOMPARE(r.wait.interval(), Dialer::HangUpPause);
    QVERIFY(r.wait.fire());
    QCOMPARE(r.status(), QStringLiteral("dialling times:1"));
    QTRY_COMPARE(r.status(), QStringLiteral("Succeed"));
    QCOMPARE(r.wait.interval(), Dialer::RingTime);
    QVERIFY(r.wait.fire());
    QCOMPARE(r.status(), QStringLiteral("Hang up"));
    QVERIFY(r.wait.fire());
    QCOMPARE(r.status(), QStringLiteral("Succeed"));
    QVERIFY(!r.dialer.dialling());
    QVERIFY(!r.control.PortOpen());
    QCOMPARE(beeps.size(), 2);

    // The control characters of the stored number never reached the r.modem.
    QTRY_COMPARE(SimulatorProcess::received(r.log),
                 (QList<QByteArray>{"ATDT6601234;\r", "ATH\r", "ATDT6601234;\r", "ATH\r"}));
    QVERIFY(r.modem.stop());
}

void TestDialerOnModemSim::aModemThatCameBackIsOpenedAtTheNextDial()
{
    ModemRig r;
    QVERIFY(r.dir.isValid());
    // The first dial never hears a result: the port stays open when its wait runs out.
    QVERIFY(r.startModem(QStringLiteral("ok@3600,ok")));
    module1().Settings.PhoneNumber = QStringLiteral("6601234");

    r.dialer.Dial();
    QTRY_COMPARE(SimulatorProcess::received(r.log).size(), 1);
    // Unplugged while the dial waits: the control lets go of the dead device by itself.
    QVERIFY(r.modem.stop());
    QTRY_VERIFY(!r.control.PortOpen());
    QVERIFY(r.wait.fire());
    QCOMPARE(r.status(), QStringLiteral("Can not dail,please check Modem line"));

    // A dial while it is away cannot open the port.
    r.dialer.Dial();
    QCOMPARE(r.status(), QStringLiteral("Modem can't use appointed COM port."));

    // Plugged back, behind the same path: the next dial finds it.
    QVERIFY(r.startModem(QStringLiteral("ok")));
    r.dialer.Dial();
    QVERIFY(r.control.PortOpen());
    QTRY_COMPARE(r.status(), QStringLiteral("Succeed"));
    QVERIFY(r.wait.fire()); // the ring
    QVERIFY(r.wait.fire()); // the pause after the hang-up
    QVERIFY(!r.dialer.dialling());
    QVERIFY(!r.control.PortOpen());
    QVERIFY(r.modem.stop());
}

QTEST_GUILESS_MAIN(TestDialerOnModemSim)
#include "test_dialer_on_modemsim.moc"
