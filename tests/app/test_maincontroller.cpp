// The main window's handlers without the window: load, close, timers, clock
// line, the UPS commands and the receive event, on a pseudo-terminal.
#include "support/FakeClock.h"
#include "support/FakeCloserRunner.h"
#include "support/FakeMessageBoxes.h"
#include "support/FakePowerOff.h"
#include "support/FakeSerialLine.h"
#include "support/FileBytes.h"
#include "support/PtyPair.h"
#include "support/SwitchOffText.h"

#include "app/MainController.h"
#include "app/MainWiring.h"
#include "app/SingleInstance.h"
#include "common/Module1.h"
#include "common/ProgramFolder.h"
#include "mainmodel/MainState.h"
#include "platform/CommControl.h"
#include "platform/PlatformConfig.h"
#include "records/EventLog.h"
#include "ui/frmMain.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

#include "mainmodel/MainControlNames.h"
#include <memory>

namespace C = MainControl;

namespace {

// A controller on a temporary program folder, with a pseudo-terminal as COM1 and fakes for the
// clock, the message boxes, the application closer and the power-off. Members are destroyed in
// reverse order: the controller, declared last, goes first, while the state, ports and fakes
// handed to it still exist. Keep it last when adding members.
struct Fixture
{
    explicit Fixture(const QByteArray &settingsLine)
    {
        // module1() belongs to the process, not to the fixture. Without this reset a row would
        // start with the settings and language the row before it loaded.
        module1() = Module1{};
        // Also process-wide. It has to name the temporary folder before a test loads the
        // controller, since the log is looked for there.
        setProgramFolder(dir.path());
        if (!settingsLine.isEmpty()) {
            QFile f(dir.filePath(QStringLiteral("Kestrel.ini")));
            if (f.open(QIODevice::WriteOnly))
                f.write(settingsLine);
        }
        // Every port of the map is a pty or a path that does not exist.
        config.setDevicePath(1, pty.slavePath());
        // With COM2 to COM4 on paths that do not exist, no test can open a real serial device of
        // the machine it runs on. A test that needs a second port puts its own pty in place of
        // one.
        for (int n = 2; n <= 4; ++n)
            config.setDevicePath(n, dir.filePath(QStringLiteral("missing-%1").arg(n)));
        ups = std::make_unique<CommControl>(config);
        modem = std::make_unique<CommControl>(config);
        instance = std::make_unique<SingleInstance>(dir.path());
        controller = std::make_unique<MainController>(
            state, *ups, *modem, *instance, MainController::ShutdownPlatform{closer, powerOff});
    }

    QByteArray log() const { return readFileBytes(dir.filePath(QStringLiteral("System.log"))); }

    QTemporaryDir dir;
    PtyPair pty;
    PlatformConfig config;
    FakeMessageBoxes boxes;
    // The log texts the tests expect are built on this time: a start is stamped 9:05:07, and after
    // advanceSeconds(60) the end is stamped 9:06:07.
    FakeClock clock{QDateTime(QDate(2002, 1, 24), QTime(9, 5, 7))};
    MainState state;
    FakeCloserRunner closer;
    FakePowerOff powerOff;
    std::unique_ptr<CommControl> ups;
    std::unique_ptr<CommControl> modem;
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<MainController> controller;
};

// The first field is the UPS port, 0 meaning that one is searched for, and the last is the
// language, 0 for the English texts and 1 for the Chinese. The eighth, 0 here and 4 in kCom7, goes
// with the switch-off texts S.5 and S04 the load tests expect.
const QByteArray kCom1 = "1,10,0,3,0,2,30,0,2,0,\"\",0\r\n";
// The fixture's map names COM1 to COM4 only, so port 7 makes the opening fail.
const QByteArray kCom7 = "7,10,0,3,0,2,30,4,2,0,\"\",0\r\n";

} // namespace

// Each test function, and each data row, builds its own Fixture, so folder, log, pty and
// controller are new every time. Replies are written to the pty and arrive through the event loop,
// hence the QTRY_ checks; an expectation that nothing happens needs a wait or another sign that
// the reply was handled.
class MainControllerTest : public QObject
{
    Q_OBJECT
private slots:
    void secondInstanceShowsMessageAndChangesNothing_data();
    void secondInstanceShowsMessageAndChangesNothing();
    void loadStartsTimersLogsAndOpensThePort();
    void closingAfterFailedOpenStillLogsEnd();
    void unloadAndLoadAgainKeepsTheRun();
    void automaticSearchSkipsAPortInUse();
    void clockLine_data();
    void clockLine();
    void upsCommandsGoOutAsBytes_data();
    void upsCommandsGoOutAsBytes();
    void repliesAreDecodedOnlyOnceActive();
    void aSelfTestFromTheMenuHoldsTheMainsBit_data();
    void aSelfTestFromTheMenuHoldsTheMainsBit();
    void aBegunShutdownEndsOnlyThroughThePowerOff_data();
    void aBegunShutdownEndsOnlyThroughThePowerOff();
    void nothingRevivesAfterTheShutdownBegan();
    void aRefusedPowerOffIsToldAndSendsNoSwitchOff_data();
    void aRefusedPowerOffIsToldAndSendsNoSwitchOff();
    void timersTickAtTheirIntervals_data();
    void timersTickAtTheirIntervals();
    void aDefaultDeviceOfAnUnreadablePortMapIsLoggedOnce_data();
    void aDefaultDeviceOfAnUnreadablePortMapIsLoggedOnce();
    void theOnBatteryDelayOfPlatformIni_data();
    void theOnBatteryDelayOfPlatformIni();
    void aCloseDuringACountdownAsksFirst_data();
    void aCloseDuringACountdownAsksFirst();
    void anEndDuringACountdownIsSaidAtWarning_data();
    void anEndDuringACountdownIsSaidAtWarning();
    void theShutdownDisablesWhatItRefuses_data();
    void theShutdownDisablesWhatItRefuses();
};

void MainControllerTest::secondInstanceShowsMessageAndChangesNothing_data()
{
    QTest::addColumn<bool>("lockUnusable"); // a folder where the lock file belongs
    QTest::addColumn<QString>("text");      // %L: the lock file
    QTest::newRow("another instance holds the lock") << false << "Kestrel Monitor Have been run！";
    // Nobody can tell whether another instance runs: this one must not run beside it either.
    QTest::newRow("the lock file cannot be opened")
        << true
        << "Kestrel Monitor cannot tell whether it already runs for this program folder, since "
           "it can hold no lock: %L cannot be opened (Is a directory). It does not start.";
}

// A start that cannot take the lock must give one message and leave no trace: no timer, no log, no
// port, no caption. The same controller is then loaded again once the obstacle is gone, which
// shows that the refused start left it usable.
void MainControllerTest::secondInstanceShowsMessageAndChangesNothing()
{
    QFETCH(bool, lockUnusable);
    QFETCH(QString, text);
    Fixture f(kCom1);
    const QString lock = f.dir.filePath(QStringLiteral(".kestrel-monitor.lock"));
    {
        SingleInstance running(f.dir.path());
        // In the unusable row a folder takes the lock file's name, so opening it gives the "Is a
        // directory" of the expected text. In the other row a second SingleInstance really holds
        // the lock until the end of this block.
        QVERIFY(lockUnusable ? QDir().mkdir(lock) : running.acquire());

        QVERIFY(!f.controller->Form_Load());
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].text, text.replace(QStringLiteral("%L"), lock));
        QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Kestrel Monitor：Info"));
        QCOMPARE(f.boxes.shown[0].icon, MessageBoxes::Icon::Exclamation);
        QVERIFY(!f.controller->upsLink().timerEnabled());
        QVERIFY(!f.controller->countdown().timerEnabled());
        // Nothing of the schedule can run beside the other instance while the box waits.
        QVERIFY(!f.controller->scheduleRunner().timerEnabled());
        QVERIFY(!f.controller->clockLine().timerEnabled());
        // Nothing logged, no port taken, no caption applied.
        QVERIFY(!QFile::exists(f.dir.filePath(QStringLiteral("System.log"))));
        QVERIFY(!f.ups->PortOpen());
        // The caption of the window's design. A load that got further would have replaced it by
        // "No Conn", as the load test sees.
        QCOMPARE(f.state.controls.text(C::lblConnect), QStringLiteral("未连接"));
        // An unload arriving now (a signal while the box is up) logs nothing either.
        f.controller->unloadWindow();
        QVERIFY(!QFile::exists(f.dir.filePath(QStringLiteral("System.log"))));
    }
    // The end of the block released the lock of the running instance, but the folder was made by
    // the test and has to be removed by it, or the second Form_Load would be refused as well.
    if (lockUnusable)
        QVERIFY(QDir().rmdir(lock));
    // The running instance is gone (its lock with it, as after a crash): a start now runs.
    QVERIFY(f.controller->Form_Load());
    QVERIFY(f.log().contains("Program start"));
}

// Follows one ordinary run from load to close. After the load the poll, schedule and clock timers
// run, while the countdown and the dialer wait for a reason to start.
void MainControllerTest::loadStartsTimersLogsAndOpensThePort()
{
    Fixture f(kCom1);
    QVERIFY(f.controller->Form_Load());

    MainController &c = *f.controller;
    QVERIFY(c.upsLink().timerEnabled());
    QVERIFY(!c.countdown().timerEnabled());
    QVERIFY(c.scheduleRunner().timerEnabled());
    QVERIFY(c.clockLine().timerEnabled());
    QVERIFY(!c.dialer().timerEnabled());

    QVERIFY(f.ups->PortOpen());
    QCOMPARE(f.state.controls.text(C::Label14), QStringLiteral("UPS Install on:Com1"));
    QCOMPARE(switchOffText(), QStringLiteral("S.5"));
    QCOMPARE(module1().LanguageOffset, int16_t(0));
    QCOMPARE(f.state.controls.text(C::lblConnect), QStringLiteral("No Conn"));
    // The whole file is compared, which fixes the form of a record: a quote, a line feed, the
    // stamp and text, a quote, then CR LF. It also shows that a plain load logs one record and
    // nothing more.
    QCOMPARE(f.log(), QByteArray("\"\n2002-01-24 9:05:07 Program start\"\r\n"));
    QVERIFY(f.boxes.shown.isEmpty());

    f.clock.advanceSeconds(60);
    // Made after the load and before the first close, so it counts the run's end over both
    // closeWindow() calls; the second one must add neither a signal nor a record.
    QSignalSpy ended(&c, &MainController::runEnded);
    c.closeWindow();
    QVERIFY(!f.ups->PortOpen());
    QVERIFY(f.log().endsWith("\"\n2002-01-24 9:06:07 Program end\"\r\n"));
    QVERIFY(!c.upsLink().timerEnabled());
    QVERIFY(!c.clockLine().timerEnabled());
    // The close box and the session end may both arrive; the end is logged once.
    c.closeWindow();
    QCOMPARE(f.log().count("Program end"), 1);
    QCOMPARE(ended.size(), 1);
}

// A port that cannot be opened does not stop the load: Form_Load still returns true, the user gets
// a box, and only the polling stays off. The run has therefore begun and its end has to be logged
// like any other.
void MainControllerTest::closingAfterFailedOpenStillLogsEnd()
{
    Fixture f(kCom7);
    QVERIFY(f.controller->Form_Load());
    QCOMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].text, QStringLiteral("The appointed COM port is invalidate!"));
    QCOMPARE(f.boxes.shown[0].title, QStringLiteral("Warning"));
    QCOMPARE(f.state.controls.text(C::Label14), QStringLiteral("The port is invalidate"));
    QVERIFY(!f.controller->upsLink().timerEnabled());
    QCOMPARE(switchOffText(), QStringLiteral("S04"));

    f.controller->closeWindow();
    QVERIFY(f.log().endsWith("Program end\"\r\n"));
}

// reloadWindow() unloads and loads the window within one run. The log shows an end and a start,
// but runEnded is not raised, as it would be for a real close.
void MainControllerTest::unloadAndLoadAgainKeepsTheRun()
{
    Fixture f(kCom1);
    MainController &c = *f.controller;
    // Both spies are set before the first load, so instanceOwned is counted for that load and for
    // the one inside reloadWindow(), which makes two.
    QSignalSpy ended(&c, &MainController::runEnded);
    QSignalSpy owned(&c, &MainController::instanceOwned);
    QVERIFY(c.Form_Load());
    c.Form_Activate();
    const QByteArray reply = "(220.0 000.0 219.5 045 50.0 2.25 25.0 00000000\r";
    f.pty.write(reply);
    QTRY_COMPARE(f.state.controls.text(C::lblConnect), QStringLiteral("Conn"));

    f.clock.advanceSeconds(5);
    c.reloadWindow();
    // The clock moved 5 s before the reload and stands still during it, so the end and the second
    // start carry the same stamp, 9:05:12, and only their order in the file tells them apart.
    QCOMPARE(f.log(), QByteArray("\"\n2002-01-24 9:05:07 Program start\"\r\n"
                                 "\"\n2002-01-24 9:05:12 Program end\"\r\n"
                                 "\"\n2002-01-24 9:05:12 Program start\"\r\n"));
    // The window is back to its design, then loaded: captions applied, link not yet seen.
    QCOMPARE(f.state.controls.text(C::lblConnect), QStringLiteral("No Conn"));
    QCOMPARE(f.state.controls.colour(C::lblConnect), ColourRed);
    QCOMPARE(f.state.controls.text(C::Label2[0]), QStringLiteral("0"));
    // The count of polls starts again with the reload, though the timer is running: none has been
    // sent yet at this point.
    QCOMPARE(c.upsLink().pollCount(), 0);
    QVERIFY(f.ups->PortOpen());
    QVERIFY(!f.modem->PortOpen());
    QVERIFY(c.upsLink().timerEnabled());
    QVERIFY(c.scheduleRunner().timerEnabled());
    QVERIFY(c.clockLine().timerEnabled());
    QCOMPARE(ended.size(), 0);
    QCOMPARE(owned.size(), 2);

    // The reopened line is listened to and decoded as before.
    f.pty.write(reply);
    // Form_Activate is not called a second time, so the reload itself has to leave the receive
    // events working on the reopened port.
    QTRY_COMPARE(f.state.controls.text(C::Label2[0]), QStringLiteral("220"));
}

// Port 0 in the settings starts the search. COM1 exists but is held by another CommControl, COM2
// is a free pty, and COM3 and COM4 have no device, so COM2 is the one port the search can take,
// and it must do so without a message box.
void MainControllerTest::automaticSearchSkipsAPortInUse()
{
    Fixture f("0,10,0,3,0,2,30,0,2,0,\"\",0\r\n");
    PtyPair second;
    f.config.setDevicePath(2, second.slavePath());
    // Another program holds COM1.
    CommControl other(f.config);
    other.setCommPort(1);
    // other lives until the end of the test, so COM1 stays taken during the whole search.
    QVERIFY(other.setPortOpen(true));
    CommControl ups(f.config);
    f.controller.reset(); // one controller on the state, using this line
    // Declared after ups, so it is destroyed before the line it was given.
    MainController controller(f.state, ups, *f.modem, *f.instance, {f.closer, f.powerOff});

    QVERIFY(controller.Form_Load());
    QVERIFY(f.boxes.shown.isEmpty());
    QCOMPARE(f.state.controls.text(C::Label14), QStringLiteral("UPS Install on:Com2"));
    QCOMPARE(ups.CommPort(), 2);
    QVERIFY(ups.PortOpen());
    QVERIFY(controller.upsLink().timerEnabled());
}

void MainControllerTest::clockLine_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("text");
    QTest::newRow("morning") << QDateTime(QDate(2002, 1, 24), QTime(9, 5, 7))
                             << QStringLiteral("2002-01-24 9:05:07");
    // At 0:00:00 the time part is dropped altogether; the next row shows that one second later it
    // is back, with an hour of one digit.
    QTest::newRow("midnight shows the date alone")
        << QDateTime(QDate(2002, 1, 25), QTime(0, 0, 0)) << QStringLiteral("2002-01-25");
    QTest::newRow("one second past midnight")
        << QDateTime(QDate(2002, 1, 25), QTime(0, 0, 1)) << QStringLiteral("2002-01-25 0:00:01");
    QTest::newRow("evening") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))
                             << QStringLiteral("2026-12-31 23:59:59");
}

// tick() is called by hand and the window is not loaded, so the text depends on the fake clock
// alone and not on a timer firing.
void MainControllerTest::clockLine()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, text);
    Fixture f(kCom1);
    f.clock.set(now);
    f.controller->clockLine().tick();
    QCOMPARE(f.state.controls.text(C::Label15), text);
}

// Every command ends with a carriage return and nothing else. The beeper has one command, Q, which
// toggles, so there is no separate on or off to expect.
void MainControllerTest::upsCommandsGoOutAsBytes_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("10-second test") << "mnuTest10S" << QByteArray("T\r");
    QTest::newRow("test till battery low") << "mnuTestToLow" << QByteArray("TL\r");
    QTest::newRow("cancel test") << "mnuCancelTest" << QByteArray("CT\r");
    QTest::newRow("beeper") << "mnuOnOrOffBeep" << QByteArray("Q\r");
}

// Form_Activate is not called: sending has to work without it, as only receiving waits for the
// activation.
void MainControllerTest::upsCommandsGoOutAsBytes()
{
    QFETCH(QString, menu);
    QFETCH(QByteArray, bytes);
    Fixture f(kCom1);
    QVERIFY(f.controller->Form_Load());
    f.controller->upsLink().setTimerEnabled(false); // keep polls off the line
    f.pty.read(0, std::chrono::milliseconds(100));  // "MD" sent while loading, if any

    f.controller->commandChosen(ControlName(menu));
    QCOMPARE(f.pty.read(int(bytes.size())), bytes);
    // Twice is twice: no beeper state of our own.
    f.controller->commandChosen(ControlName(menu));
    QCOMPARE(f.pty.read(int(bytes.size())), bytes);
}

// The same reply is sent twice, before and after Form_Activate. The first must change nothing, the
// second must reach the labels.
void MainControllerTest::repliesAreDecodedOnlyOnceActive()
{
    Fixture f(kCom1);
    QVERIFY(f.controller->Form_Load());
    f.controller->upsLink().setTimerEnabled(false);
    const QByteArray reply = "(220.0 000.0 219.5 045 50.0 2.25 25.0 00000000\r";

    // Before activation there are no receive events: the reply waits in the buffer.
    f.pty.write(reply);
    // Nothing to wait for can be named when nothing is to happen, so the event loop runs for 200
    // ms, long enough for a reply decoded too early to show.
    QTest::qWait(200);
    QCOMPARE(f.state.controls.text(C::Label2[0]), QStringLiteral("0"));

    f.controller->Form_Activate();
    // Throws away the reply that has been waiting since before the activation. Otherwise its
    // bytes, not those of the next write, could be what fills the labels.
    f.ups->setInBufferCount(0);
    f.pty.write(reply);
    // The first field, 220.0, is shown without its zero decimal, while the third, 219.5, keeps its
    // own.
    QTRY_COMPARE(f.state.controls.text(C::Label2[0]), QStringLiteral("220"));
    QCOMPARE(f.state.controls.text(C::Label2[1]), QStringLiteral("219.5"));
    QCOMPARE(f.state.controls.text(C::lblConnect), QStringLiteral("Conn"));
    QCOMPARE(f.state.controls.colour(C::lblConnect), ColourBlue);
}

namespace {

// What counts as a mains failure is the first of the eight status digits, 1 here and 0 in the
// normal reply; the input voltage and frequency of zero only go with it.
const QByteArray kMainsFailedReply = "(000.0 000.0 219.5 045 00.0 2.25 25.0 10000000\r";
const QByteArray kMainsNormalReply = "(219.5 219.5 219.5 045 50.0 2.25 25.0 00000000\r";

} // namespace

void MainControllerTest::aSelfTestFromTheMenuHoldsTheMainsBit_data()
{
    QTest::addColumn<QString>("menu"); // empty: nothing chosen
    QTest::addColumn<bool>("actedOn");
    QTest::newRow("10 s test") << "mnuTest10S" << false;
    QTest::newRow("test till battery low") << "mnuTestToLow" << false;
    QTest::newRow("the beeper: a mains failure") << "mnuOnOrOffBeep" << true;
    QTest::newRow("nothing chosen: a mains failure") << "" << true;
}

// During a test chosen from the menu the UPS may report the mains bit although mains is there. The
// reply is still shown as it came, but it must not start the countdown or be logged as a failure.
// The beeper row shows that it takes a test command, not just any command, to hold the bit.
void MainControllerTest::aSelfTestFromTheMenuHoldsTheMainsBit()
{
    QFETCH(QString, menu);
    QFETCH(bool, actedOn);
    Fixture f(kCom1);
    QVERIFY(f.controller->Form_Load());
    f.controller->upsLink().setTimerEnabled(false);
    f.controller->Form_Activate();
    f.pty.write(kMainsNormalReply);
    // Mains has to be seen as normal first, so that the next reply is a change from normal to
    // failed.
    QTRY_COMPARE(f.state.controls.text(C::lblAc), QStringLiteral("Normal"));

    if (!menu.isEmpty())
        f.controller->commandChosen(ControlName(menu));
    // A UPS that shows its test by the mains bit alone.
    f.pty.write(kMainsFailedReply);
    // The label turns to Fail in every row, held or not, so waiting for it proves that the reply
    // was handled before the two checks below look at its effects.
    QTRY_COMPARE(f.state.controls.text(C::lblAc), QStringLiteral("Fail"));
    QCOMPARE(f.controller->countdown().timerEnabled(), actedOn);
    QCOMPARE(f.log().contains("AC fail"), actedOn);
}

namespace {

// Loaded, active and connected, with mains failed and the countdown running; polls off the
// line so that the test sees every byte the controller sends.
void loadOnBattery(Fixture &f)
{
    // A check that fails in this helper returns from the helper alone; the calling test goes on,
    // so look at the first failure reported.
    QVERIFY(f.controller->Form_Load());
    f.controller->Form_Activate();
    f.pty.write(kMainsFailedReply);
    QTRY_COMPARE(f.state.controls.colour(C::lblAc), ColourRed);
    QVERIFY(f.controller->countdown().timerEnabled());
    f.controller->upsLink().setTimerEnabled(false);
    // Takes off the line what was sent before the timer stopped. The order matters: with the timer
    // still running, another poll could follow the read and be mistaken for a byte of the
    // shutdown.
    f.pty.read(0, std::chrono::milliseconds(100));
}

} // namespace

void MainControllerTest::aBegunShutdownEndsOnlyThroughThePowerOff_data()
{
    // A signal is remembered and ends the run once the power-off has been answered. A close or a
    // reload is refused and forgotten, so those rows need another close at the end.
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("endsAfterPowerOff");
    // Asked while the power-off request waits for its answer, not while the closer runs.
    QTest::addColumn<bool>("duringThePowerOff");
    // A signal during the closer's wait asks for the power-off at once: the system stops the
    // closer with us.
    QTest::newRow("close box, exit menu, tray exit") << "close" << false << false;
    QTest::newRow("SIGTERM") << "SIGTERM" << true << false;
    QTest::newRow("SIGINT") << "SIGINT" << true << false;
    QTest::newRow("SIGHUP") << "SIGHUP" << true << false;
    QTest::newRow("settings saved with a new UPS port") << "reload" << false << false;
    QTest::newRow("close before the power-off's answer") << "close" << false << true;
    QTest::newRow("SIGTERM before the power-off's answer") << "SIGTERM" << true << true;
}

// Drives a shutdown step by step: the closer runs until closer.end(), and the power-off request
// stays open until powerOff.answer(). The request under test arrives in one of these two waits,
// and in neither may it end the run, close the port or start the stopped timers again.
void MainControllerTest::aBegunShutdownEndsOnlyThroughThePowerOff()
{
    QFETCH(QString, request);
    QFETCH(bool, endsAfterPowerOff);
    QFETCH(bool, duringThePowerOff);
    Fixture f(kCom1);
    loadOnBattery(f);
    MainController &c = *f.controller;
    QSignalSpy ended(&c, &MainController::runEnded);
    qsizetype endedAtPowerOff = -1;
    // Notes how many ends had been raised when the power-off was asked for. It starts at -1, so
    // the later comparison with 0 also fails if the request was never made.
    f.powerOff.onPowerOff = [&] { endedAtPowerOff = ended.size(); };
    f.powerOff.answerLater = true;

    c.shutdownSequence().ShutdownSystem(ShutdownReason::Protection);
    QVERIFY(c.closeRefused());
    if (duringThePowerOff) {
        f.closer.end(CloserRunner::End::Finished);
        QCOMPARE(f.powerOff.powerOffCalls, 1);
        QVERIFY(c.closeRefused());
    }
    // Kept so that the reload row can look for its record only in what was logged after the
    // request.
    const QByteArray logBefore = f.log();
    if (request == QStringLiteral("close"))
        QVERIFY(!c.closeWindow());
    else if (request == QStringLiteral("reload"))
        c.reloadWindow();
    else
        c.terminationRequested(request == QStringLiteral("SIGTERM")  ? SIGTERM
                               : request == QStringLiteral("SIGINT") ? SIGINT
                                                                     : SIGHUP);

    const bool signalled = request.startsWith(QLatin1String("SIG"));
    // The wait goes on, for the power-off's answer at least.
    QCOMPARE(ended.size(), 0);
    // The condition is (duringThePowerOff || signalled): one request if the closer had already
    // finished or a signal cut its wait short, none while a close or reload leaves the closer
    // running.
    QCOMPARE(f.powerOff.powerOffCalls, duringThePowerOff || signalled ? 1 : 0);
    QVERIFY(!f.log().contains("Program end"));
    QVERIFY(f.ups->PortOpen());
    QCOMPARE(f.state.controls.text(C::Label13), QStringLiteral("Saving files and exit windows..."));
    QVERIFY(!c.upsLink().timerEnabled());
    QVERIFY(!c.scheduleRunner().timerEnabled());
    // The clock goes on, so the window does not look hung while it waits.
    QVERIFY(c.clockLine().timerEnabled());
    if (request == QStringLiteral("reload"))
        QVERIFY(f.log().mid(logBefore.size()).contains("New UPS port saved"));

    // In the signal rows the power-off has already been asked for when the closer finishes here.
    // The count must stay at 1: the late end of the closer may not ask a second time.
    if (!duringThePowerOff)
        f.closer.end(CloserRunner::End::Finished);
    QCOMPARE(f.powerOff.powerOffCalls, 1);
    QCOMPARE(endedAtPowerOff, 0);
    if (signalled)
        QVERIFY(f.log().contains(
            duringThePowerOff
                ? "during the shutdown: the program ends after the power-off request"
                : "during the shutdown: the power-off is asked for now, without waiting for the "
                  "application closer"));
    // Asked, not yet answered: the UPS hears nothing, and the run goes on.
    QCOMPARE(f.pty.read(0, std::chrono::milliseconds(100)), QByteArray());
    QCOMPARE(ended.size(), 0);
    QVERIFY(c.closeRefused());
    f.powerOff.answer();
    // The switch-off goes to the UPS only after the power-off was accepted. Sent earlier, it could
    // cut the supply of a computer that is not going down.
    QCOMPARE(f.pty.read(4), QByteArray("S.5\r"));
    QCOMPARE(ended.size(), endsAfterPowerOff ? 1 : 0);
    QCOMPARE(f.log().contains("Program end"), endsAfterPowerOff);
    QVERIFY(!c.closeRefused());
    if (!endsAfterPowerOff) {
        // The power-off is under way: the system's own close now ends the run.
        QVERIFY(c.closeWindow());
        QCOMPARE(ended.size(), 1);
    }
    // Whichever way the run ended, by the remembered signal or by the last close, its end is in
    // the log once.
    QCOMPARE(f.log().count("Program end"), 1);
    QCOMPARE(f.log().count("Program start"), 1);
}

// Throws everything that normally starts a timer or a dialog at a shutdown that has begun: an
// activation, a failed-mains reply on the line, the same as a ready reading, and two menu
// commands. None may restart the countdown, raise an alert, open a box or put a byte on the line.
void MainControllerTest::nothingRevivesAfterTheShutdownBegan()
{
    Fixture f(kCom1);
    loadOnBattery(f);
    MainController &c = *f.controller;
    QSignalSpy alerts(&c, &MainController::alertRequested);
    c.shutdownSequence().ShutdownSystem(ShutdownReason::Protection);
    QVERIFY(!c.countdown().timerEnabled());

    // The alert closing activates the main window; a reply was on its way; the user clicks.
    c.Form_Activate();
    f.pty.write(kMainsFailedReply);
    // As is one from a NUT server, in place of the serial line.
    UpsReading onBattery;
    onBattery.status.mainsFailed = true;
    c.readingArrived(onBattery);
    c.commandChosen(C::mnuTest10S);
    c.commandChosen(C::mnuShutDown);
    // Lets the reply written above arrive and any queued work run before the checks that nothing
    // came of it.
    QTest::qWait(300);

    QVERIFY(!c.countdown().timerEnabled());
    QVERIFY(!c.upsLink().timerEnabled());
    QVERIFY(!c.dialer().timerEnabled());
    QVERIFY(!c.scheduleRunner().timerEnabled());
    QCOMPARE(alerts.size(), 0);
    QVERIFY(f.boxes.shown.isEmpty());
    QCOMPARE(f.state.controls.text(C::Label13), QStringLiteral("Saving files and exit windows..."));
    // The UPS heard nothing: no test, and no switch-off before the power-off request.
    QCOMPARE(f.pty.read(0, std::chrono::milliseconds(100)), QByteArray());

    // answerLater is not set here, so the fake accepts the power-off at once and the switch-off
    // follows without a call of answer().
    f.closer.end(CloserRunner::End::Finished);
    QCOMPARE(f.pty.read(4), QByteArray("S.5\r"));
    QVERIFY(!c.countdown().timerEnabled());
}

void MainControllerTest::aRefusedPowerOffIsToldAndSendsNoSwitchOff_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::newRow("english") << kCom1
                             << "The computer could not be switched off: logind: Access denied\n"
                                "The UPS was not told to switch off. The power-off is asked for "
                                "again every 30 s while mains is failed. Save your work and shut "
                                "the computer down yourself before the battery runs out."
                             << "Warning";
    // The same settings as kCom1 but for the last field, 1, which selects the Chinese texts. The
    // reason given by logind is passed on untranslated in both.
    QTest::newRow("chinese") << QByteArray("1,10,0,3,0,2,30,0,2,0,\"\",1\r\n")
                             << QString::fromUtf8(
                                    "无法关闭计算机：logind: Access denied\n"
                                    "UPS未收到关闭命令。市电中断期间，每30秒再次请求"
                                    "关机。请保存工作，并在电池耗尽前自行关闭计算机。")
                             << QString::fromUtf8("警告");
}

// The window tells the user once; the UPS line is read again, and mains back calls the shutdown
// off, which a box says too.
void MainControllerTest::aRefusedPowerOffIsToldAndSendsNoSwitchOff()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, text);
    QFETCH(QString, title);
    Fixture f(settings);
    // The window and its wiring are declared after the fixture, so they are gone before the
    // controller they are connected to.
    frmMain window(f.state);
    MainWiring wiring(window, *f.controller);
    loadOnBattery(f);
    MainController &c = *f.controller;
    QSignalSpy ended(&c, &MainController::runEnded);
    // Set before the closer ends, because that is when the power-off is asked for and the fake
    // gives this result.
    f.powerOff.result = {false, QStringLiteral("logind: Access denied")};
    c.upsLink().setTimerEnabled(true); // polling, as a run does

    c.shutdownSequence().ShutdownSystem(ShutdownReason::Protection);
    QVERIFY(!c.upsLink().timerEnabled());
    f.closer.end(CloserRunner::End::Finished);

    // Shown from the event loop, not inside the answer's handling.
    QVERIFY(f.boxes.shown.isEmpty());
    QTRY_COMPARE(f.boxes.shown.size(), 1);
    QCOMPARE(f.boxes.shown[0].icon, MessageBoxes::Icon::Exclamation);
    QCOMPARE(f.boxes.shown[0].text, text);
    QCOMPARE(f.boxes.shown[0].title, title);
    QCOMPARE(f.log().count("Power-off refused: logind: Access denied"), 1);
    // No switch-off after a refusal: the computer stays up and still needs the UPS.
    QCOMPARE(f.pty.read(0, std::chrono::milliseconds(200)), QByteArray());
    QVERIFY(c.statusLines().contains(QStringLiteral("ShutdownPhase: refused")));
    // The timers the sequence stopped run again, the countdown excepted: its time is up.
    QVERIFY(c.upsLink().timerEnabled());
    QVERIFY(c.scheduleRunner().timerEnabled());
    QVERIFY(c.clockLine().timerEnabled());
    c.upsLink().setTimerEnabled(false); // the test's replies alone
    // The next check expects the countdown to stay off, which would also hold if the reply had not
    // arrived yet. Waiting for replyDecoded makes sure it was read first.
    QSignalSpy decoded(&c.upsLink(), &UpsLink::replyDecoded);
    f.pty.write(kMainsFailedReply);
    QTRY_COMPARE(decoded.size(), 1);
    QVERIFY(!c.countdown().timerEnabled());

    // From refused to idle: mains back drops the pending retry, tells the user in a second box,
    // and frees the countdown for the next outage, which the last reply then starts.
    f.pty.write(kMainsNormalReply);
    QTRY_VERIFY(c.statusLines().contains(QStringLiteral("ShutdownPhase: idle")));
    QCOMPARE(f.state.controls.colour(C::lblAc), ColourBlue);
    QVERIFY(f.log().contains("Mains is normal: the refused power-off is not asked for again"));
    QTRY_COMPARE(f.boxes.shown.size(), 2);
    QCOMPARE(f.boxes.shown[1].icon, MessageBoxes::Icon::Information);
    QVERIFY(!c.shutdownSequence().retryPending());
    // A new outage counts down again.
    f.pty.write(kMainsFailedReply);
    QTRY_VERIFY(c.countdown().timerEnabled());
    // Still the single request from the start of the test: neither the return of mains nor the new
    // outage has asked again.
    QCOMPARE(f.powerOff.powerOffCalls, 1);
    QCOMPARE(ended.size(), 0);
    QVERIFY(c.closeWindow());
    QCOMPARE(ended.size(), 1);
}

void MainControllerTest::timersTickAtTheirIntervals_data()
{
    QTest::addColumn<QString>("timer");
    QTest::addColumn<int>("milliseconds");
    // A slower countdown outlasts the battery; a slower poll finds a lost link late; a
    // runner slower than a minute can miss a scheduled minute.
    QTest::newRow("Timer1, the poll") << "Timer1" << 2000;
    QTest::newRow("Timer2, the countdown") << "Timer2" << 1000;
    QTest::newRow("Timer3, the schedule") << "Timer3" << 5000;
}

// The expected intervals are written out as numbers instead of being taken from the classes'
// constants, so a changed constant fails here.
void MainControllerTest::timersTickAtTheirIntervals()
{
    QFETCH(QString, timer);
    QFETCH(int, milliseconds);
    Fixture f(kCom1);
    MainController &c = *f.controller;
    QVERIFY(c.Form_Load());
    c.countdown().setTimerEnabled(true);
    const std::chrono::milliseconds interval =
        timer == QStringLiteral("Timer1")   ? c.upsLink().timerInterval()
        : timer == QStringLiteral("Timer2") ? c.countdown().timerInterval()
                                            : c.scheduleRunner().timerInterval();
    QCOMPARE(interval, std::chrono::milliseconds(milliseconds));
}

void MainControllerTest::aDefaultDeviceOfAnUnreadablePortMapIsLoggedOnce_data()
{
    QTest::addColumn<bool>("unreadable"); // platform.ini a FIFO, else a port map naming COM1
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("logged"); // %F platform.ini's path; empty: nothing
    QTest::newRow("unreadable, COM1 chosen")
        << true << kCom1
        << "UPS line COM1 opened on /dev/ttyS0, the default device: %F is unreadable";
    // Only COM2 and COM3 can be opened in this row, so the search has to pass COM1 and stop at the
    // first that opens. COM2 goes with /dev/ttyS1, as the device numbers start at 0.
    QTest::newRow("unreadable, the search takes COM2")
        << true << QByteArray("0,10,0,3,0,2,30,0,2,0,\"\",0\r\n")
        << "UPS line COM2 opened on /dev/ttyS1, the default device: %F is unreadable";
    QTest::newRow("read, COM1 named in it") << false << kCom1 << QString();
}

// The line stands for the UPS's: with nothing opened, /dev/ttyS* are only named.
void MainControllerTest::aDefaultDeviceOfAnUnreadablePortMapIsLoggedOnce()
{
    QFETCH(bool, unreadable);
    QFETCH(QByteArray, settings);
    QFETCH(QString, logged);
    Fixture f(settings);
    const QString platformIni = f.dir.filePath(QStringLiteral("platform.ini"));
    if (unreadable)
        QCOMPARE(::mkfifo(QFile::encodeName(platformIni).constData(), 0600), 0);
    else
        QVERIFY(writeFileBytes(platformIni, "[Ports]\r\nCOM1=/dev/ttyUSB4\r\n"));
    const PlatformConfig ports = PlatformConfig::from(PlatformFile::find(f.dir.path()));
    CommControl ups(ports);
    FakeSerialLine line;
    line.open = false;
    // The ports the fake line lets itself be opened as: COM2 and COM3 for the search, COM1 alone
    // when the settings choose it.
    line.openable = {2, 3};
    if (settings == kCom1)
        line.openable = {1};
    MainController controller(f.state, ups, *f.modem, *f.instance,
                              MainController::ShutdownPlatform{f.closer, f.powerOff}, &line);
    QVERIFY(controller.Form_Load());
    // Opens the line a second time in the same run; the record about the default device must not
    // be repeated.
    controller.reloadWindow();
    QVERIFY(line.open);

    const QByteArray log = f.log();
    QCOMPARE(log.count("the default device"), logged.isEmpty() ? 0 : 1);
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged.replace(QStringLiteral("%F"), platformIni).toUtf8()),
                 log.constData());
    // The real port object was left alone; the fake line did all the opening.
    QVERIFY(!ups.PortOpen());
}

void MainControllerTest::theOnBatteryDelayOfPlatformIni_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("logged");
    QTest::newRow("five seconds") << QByteArray("5") << 5 << false;
    // "5s" is not read as 5: a value that is no plain number gives no delay at all, and the log
    // names the value as it stands in the file.
    QTest::newRow("with a unit: none, and said once") << QByteArray("5s") << 0 << true;
}

void MainControllerTest::theOnBatteryDelayOfPlatformIni()
{
    QFETCH(QByteArray, value);
    QFETCH(int, delay);
    QFETCH(bool, logged);
    Fixture f(kCom1);
    const QString platformIni = f.dir.filePath(QStringLiteral("platform.ini"));
    QVERIFY(writeFileBytes(platformIni, "[Protection]\r\nOnBatteryDelaySec=" + value + "\r\n"));
    CommControl ups(PlatformConfig::from(PlatformFile::find(f.dir.path())));
    FakeSerialLine line;
    MainController controller(f.state, ups, *f.modem, *f.instance,
                              MainController::ShutdownPlatform{f.closer, f.powerOff}, &line);
    // Checked before Form_Load, so the delay has to be in force as soon as the controller exists.
    QCOMPARE(controller.powerStates().failureHold().onBatteryDelay(), std::chrono::seconds(delay));
    QVERIFY(controller.Form_Load());
    // As with the default device, a second load must not log the unusable value again.
    controller.reloadWindow();
    QCOMPARE(f.log().count("OnBatteryDelaySec=5s in " + platformIni.toUtf8()), logged ? 1 : 0);
}

void MainControllerTest::aCloseDuringACountdownAsksFirst_data()
{
    QTest::addColumn<bool>("counting");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("ends");
    // The prepared answer is No although no question is expected: if one were asked all the same,
    // the window would stay open and the row would fail.
    QTest::newRow("no countdown: closes at once")
        << false << int(MessageBoxes::Answer::No) << false << true;
    QTest::newRow("countdown, No: stays") << true << int(MessageBoxes::Answer::No) << true << false;
    QTest::newRow("countdown, Yes: ends") << true << int(MessageBoxes::Answer::Yes) << true << true;
}

// The close box, the exit menu and the tray's exit all close the window; during a countdown
// that ends the protection, so the user is asked, and Enter keeps it.
void MainControllerTest::aCloseDuringACountdownAsksFirst()
{
    QFETCH(bool, counting);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, ends);
    Fixture f(kCom1);
    frmMain window(f.state);
    MainWiring wiring(window, *f.controller);
    if (counting) {
        loadOnBattery(f);
        // One tick by hand, so that the count is under way when the close arrives.
        f.controller->countdown().tick();
    } else {
        QVERIFY(f.controller->Form_Load());
        f.controller->Form_Activate();
    }
    window.show();
    QSignalSpy ended(f.controller.get(), &MainController::runEnded);
    f.boxes.answers << MessageBoxes::Answer(answer);

    // QWidget::close() returns whether the close was accepted, so this covers the window's own
    // path through its close event, not just the controller.
    QCOMPARE(window.close(), ends);

    QCOMPARE(f.boxes.shown.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(f.boxes.shown[0].text,
                 QStringLiteral("A mains failure is being counted down; closing ends the "
                                "protection of this computer.\n\nClose Kestrel Monitor all the "
                                "same?"));
        QCOMPARE(f.boxes.shown[0].buttons, MessageBoxes::Buttons::YesNo);
        // Enter takes the default answer, so it must be the one that keeps the protection.
        QCOMPARE(f.boxes.shown[0].defaultAnswer, MessageBoxes::Answer::No);
    }
    QCOMPARE(ended.size(), ends ? 1 : 0);
    QCOMPARE(window.isVisible(), !ends);
    // The countdown goes on only if it was running and the user stayed; in the other rows it never
    // ran or ended with the run.
    QCOMPARE(f.controller->countdown().timerEnabled(), counting && !ends);
    QCOMPARE(f.log().contains("A close of the window during a countdown ("), counting && ends);
}

void MainControllerTest::anEndDuringACountdownIsSaidAtWarning_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("line");
    QTest::newRow("SIGTERM") << "SIGTERM"
                             << "Signal 15 during a countdown (";
    QTest::newRow("the session's end") << "session"
                                       << "The session's end during a countdown (";
}

// A signal or the end of the session during a countdown ends the run without a question. What is
// left is the log: first a warning that says how much of the count remained, last the usual end
// record.
void MainControllerTest::anEndDuringACountdownIsSaidAtWarning()
{
    QFETCH(QString, cause);
    QFETCH(QString, line);
    Fixture f(kCom1);
    loadOnBattery(f);
    f.controller->countdown().tick();
    QList<std::pair<QString, Priority>> echoed;
    // The echo holds a reference to echoed, a local of this test. It is taken out again right
    // after the request and before the first check, since a failing check returns at once and
    // would leave the echo pointing at a list that is gone.
    setLogEcho([&](const QString &text, Priority priority, bool) {
        echoed.append({text, priority});
    });
    QSignalSpy ended(f.controller.get(), &MainController::runEnded);

    if (cause == QStringLiteral("SIGTERM"))
        f.controller->terminationRequested(SIGTERM);
    else
        f.controller->sessionEnding();
    setLogEcho({});

    // Nobody is there to answer a question.
    QVERIFY(f.boxes.shown.isEmpty());
    QCOMPARE(ended.size(), 1);
    QVERIFY(!echoed.isEmpty());
    QVERIFY2(echoed.first().first.startsWith(line), qPrintable(echoed.first().first));
    QVERIFY(echoed.first().first.endsWith(QStringLiteral(
        " s left): the protection ends with the program; started again during this outage, it "
        "goes on with the count")));
    QCOMPARE(echoed.first().second, Priority::Warning);
    QCOMPARE(echoed.last().first, QStringLiteral("Program end"));
}

void MainControllerTest::theShutdownDisablesWhatItRefuses_data()
{
    QTest::addColumn<QString>("phase");
    // The entries refused in that phase; every other one of the list is enabled.
    QTest::addColumn<QStringList>("refused");
    // The entries that reach the UPS or its settings. They are refused while the shutdown is under
    // way and come back after a refused power-off, when the UPS is watched again.
    const QStringList ups = QStringLiteral("mnuTest10S mnuTestToLow mnuCancelTest "
                                           "mnuOnOrOffBeep mnuSetup")
                                .split(u' ');
    QTest::newRow("counting") << "counting" << QStringList();
    QTest::newRow("begun") << "begun"
                           << ups + QStringList{QStringLiteral("mnuShutDown"),
                                                QStringLiteral("mnuExit")};
    // The system's own close then ends the run.
    QTest::newRow("power-off accepted")
        << "accepted" << ups + QStringList{QStringLiteral("mnuShutDown")};
    // Watched again, the UPS takes commands; the shutdown stands.
    QTest::newRow("power-off refused") << "refused" << QStringList{QStringLiteral("mnuShutDown")};
}

// An entry the shutdown refuses is disabled and says why, rather than do nothing when chosen.
void MainControllerTest::theShutdownDisablesWhatItRefuses()
{
    QFETCH(QString, phase);
    QFETCH(QStringList, refused);
    Fixture f(kCom1);
    frmMain window(f.state);
    MainWiring wiring(window, *f.controller);
    loadOnBattery(f);
    MainController &c = *f.controller;
    // Holds the answer back, so that each phase is reached by stopping at its own step: counting
    // before ShutdownSystem, begun before the closer ends, accepted and refused after the answer.
    f.powerOff.answerLater = true;
    if (phase != QStringLiteral("counting")) {
        c.shutdownSequence().ShutdownSystem(ShutdownReason::Protection);
        if (phase != QStringLiteral("begun")) {
            // The result has to be set before answer() hands it on; the text "denied" matters only
            // when the first member is false.
            f.powerOff.result = {phase == QStringLiteral("accepted"), QStringLiteral("denied")};
            f.closer.end(CloserRunner::End::Finished);
            f.powerOff.answer();
        }
    }

    const QString why = QStringLiteral("Not available while the computer shuts down.");
    for (const char *name : {"mnuTest10S", "mnuTestToLow", "mnuCancelTest", "mnuOnOrOffBeep",
                             "mnuSetup", "mnuShutDown", "mnuExit"}) {
        auto *entry = window.findChild<QAction *>(QLatin1String(name));
        QVERIFY2(entry, name);
        const bool isRefused = refused.contains(QLatin1String(name));
        QVERIFY2(entry->isEnabled() == !isRefused, name);
        // Compared in both directions: a refused entry must give the reason, and an enabled one
        // must not still carry it from an earlier phase.
        QCOMPARE(entry->toolTip() == why, isRefused);
    }
}

// Some tests build and show frmMain, so this needs a full QApplication and a platform plugin, not
// the guiless form.
QTEST_MAIN(MainControllerTest)
#include "test_maincontroller.moc"
