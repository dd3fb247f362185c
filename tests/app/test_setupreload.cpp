// Saving the settings dialog with another UPS port reloads the main window on it
// without ending the run: the coordinator's reload behind the dialog's request.
#include "support/FakeClock.h"
#include "support/FakeMessageBoxes.h"
#include "support/NoiseBytes.h"
#include "support/PtyPair.h"
#include "support/SwitchOffText.h"
#include "support/TempProgramFolder.h"

#include "app/MainController.h"
#include "app/MainWiring.h"
#include "app/ServiceFollower.h"
#include "app/SingleInstance.h"
#include "common/Module1.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "platform/AnsiCodec.h"
#include "platform/CommControl.h"
#include "platform/PlatformConfig.h"
#include "support/FakeCloserRunner.h"
#include "support/FakePowerOff.h"
#include "support/SimulatorProcess.h"
#include "ui/frmMain.h"
#include "ui/frmSetup.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace C = MainControl;

class TestSetupReload : public QObject
{
    Q_OBJECT
private slots:
    void portChangeReloadsTheMainWindow();
    void savedPortAndLanguageReachTheUps_data();
    void savedPortAndLanguageReachTheUps();
    void aShutdownHoldsAgainstSavesAndCloses();
    void aNewPortDuringACountdownKeepsTheSecondsSpent();
    void followingTheServiceTheMenuShowsItsSettings();
    void aLanguageSavedDuringTheShutdownLeavesItAlone();
    void anUnreadableSettingsFileIsToldOnce_data();
    void anUnreadableSettingsFileIsToldOnce();
};

void TestSetupReload::portChangeReloadsTheMainWindow()
{
    module1() = Module1{};
    TempProgramFolder folder;
    {
        QFile f(folder.filePath(QStringLiteral("Kestrel.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("1,10,0,3,0,2,30,0,2,0,\"\",0\r\n");
    }
    PtyPair com1;
    PtyPair com3;
    PlatformConfig config;
    config.setDevicePath(1, com1.slavePath());
    config.setDevicePath(2, folder.filePath(QStringLiteral("missing-2")));
    config.setDevicePath(3, com3.slavePath());
    config.setDevicePath(4, folder.filePath(QStringLiteral("missing-4")));
    FakeMessageBoxes boxes;
    FakeClock clock{QDateTime(QDate(2002, 1, 24), QTime(9, 5, 7))};
    MainState state;
    CommControl ups(config);
    CommControl modem(config);
    SingleInstance instance(folder.filePath(QStringLiteral(".")));
    FakeCloserRunner closer;
    FakePowerOff powerOff;
    MainController controller(state, ups, modem, instance, {closer, powerOff});
    QSignalSpy ended(&controller, &MainController::runEnded);
    QVERIFY(controller.Form_Load());
    controller.Form_Activate();
    QCOMPARE(ups.CommPort(), 1);

    clock.advanceSeconds(60);
    QPointer<QWidget> dialog = frmSetup::factory(state, &controller, &MainController::settingsSaved,
                                                 &MainController::reloadWindow)(nullptr);
    dialog->show();
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("OptCom(3)")),
                      Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("cmdSave")),
                      Qt::LeftButton);

    QVERIFY(!dialog || !dialog->isVisible());
    QCOMPARE(readFileBytes(folder.filePath(QStringLiteral("System.log"))),
             QByteArray("\"\n2002-01-24 9:05:07 Program start\"\r\n"
                        "\"\n2002-01-24 9:06:07 Program end\"\r\n"
                        "\"\n2002-01-24 9:06:07 Program start\"\r\n"));
    QCOMPARE(ups.CommPort(), 3);
    QVERIFY(ups.PortOpen());
    QCOMPARE(state.controls.text(C::Label14), QStringLiteral("UPS Install on:Com3"));
    QVERIFY(controller.upsLink().timerEnabled());
    QVERIFY(!controller.runEnding());
    QCOMPARE(ended.size(), 0);
    // The old line is free again: another program can take COM1.
    CommControl other(config);
    other.setCommPort(1);
    QVERIFY(other.setPortOpen(true));

    // The reopened line is listened to.
    com3.write("(220.0 000.0 219.5 045 50.0 2.25 25.0 00000000\r");
    QTRY_COMPARE(state.controls.text(C::Label2[0]), QStringLiteral("220"));
    controller.closeWindow();
    module1() = Module1{};
}

namespace {

int polls(const QString &log)
{
    return int(SimulatorProcess::received(log).count("Q1\r"));
}

// The real window, its wiring and its dialogs on two simulated UPSs, COM1 and COM3, loaded
// from `settings` and connected to COM1 once started.
struct WindowOnSimulators
{
    // No Kestrel.ini for null `settings`.
    explicit WindowOnSimulators(const QByteArray &settings)
    {
        QFile f(folder.filePath(QStringLiteral("Kestrel.ini")));
        if (!settings.isNull() && f.open(QIODevice::WriteOnly))
            f.write(settings);
    }
    ~WindowOnSimulators()
    {
        controller.closeWindow();
        module1() = Module1{};
    }

    bool start()
    {
        if (!ups1.start(folder.filePath(QStringLiteral("com1")), log1) ||
            !ups3.start(folder.filePath(QStringLiteral("com3")), log3) || !controller.Form_Load())
            return false;
        window.show();
        controller.Form_Activate();
        return QTest::qWaitFor([this] { return connected(); }, 10000);
    }

    bool connected()
    {
        return controller.upsLink().linkState().link() == LinkState::Link::Connected;
    }

    QString label(const char *name) const
    {
        const QLabel *l = window.findChild<QLabel *>(QLatin1String(name));
        return l ? l->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
    }

    // The dialog as the menu opens it.
    QWidget *openSetup()
    {
        window.findChild<QAction *>(QStringLiteral("mnuSetup"))->trigger();
        QWidget *dialog = window.findChild<QWidget *>(QStringLiteral("frmSetup"));
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }

    QByteArray log() const { return readFileBytes(folder.filePath(QStringLiteral("System.log"))); }

    struct Reset
    {
        Reset() { module1() = Module1{}; }
    } reset;
    TempProgramFolder folder;
    SimulatorProcess ups1{QStringLiteral(KESTREL_UPSSIM_EXE)};
    SimulatorProcess ups3{QStringLiteral(KESTREL_UPSSIM_EXE)};
    const QString log1 = folder.filePath(QStringLiteral("ups1.log"));
    const QString log3 = folder.filePath(QStringLiteral("ups3.log"));
    // Copied by the serial controls: complete before they are made.
    PlatformConfig config = [this] {
        PlatformConfig c;
        c.setDevicePath(1, folder.filePath(QStringLiteral("com1")));
        c.setDevicePath(2, folder.filePath(QStringLiteral("missing-2")));
        c.setDevicePath(3, folder.filePath(QStringLiteral("com3")));
        c.setDevicePath(4, folder.filePath(QStringLiteral("missing-4")));
        return c;
    }();
    FakeMessageBoxes boxes;
    FakeClock clock{QDateTime(QDate(2002, 1, 24), QTime(9, 5, 7))};
    MainState state;
    CommControl ups{config};
    CommControl modem{config};
    SingleInstance instance{folder.filePath(QStringLiteral("."))};
    FakeCloserRunner closer;
    FakePowerOff powerOff;
    frmMain window{state};
    MainController controller{state, ups, modem, instance, {closer, powerOff}};
    MainWiring wiring{window, controller};
};

// The run follows a service on this machine from now on; the session's end is nobody's.
struct FollowedService
{
    explicit FollowedService(MainWiring &wiring) { wiring.followService(follower); }

    struct : SessionEnd
    {
        void endSession() override { emit sessionEndAnswered({}); }
    } session;
    ServiceFollower follower{session};
};

} // namespace

void TestSetupReload::savedPortAndLanguageReachTheUps_data()
{
    QTest::addColumn<int>("port");     // the UPS button chosen in the dialog
    QTest::addColumn<int>("language"); // the language list's row
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QByteArray>("logAfterSave"); // what the save adds to System.log
    QTest::addColumn<QString>("portLine");
    QTest::addColumn<QString>("connected"); // lblConnect once the UPS answers
    QTest::addColumn<QString>("systemMenu");

    // The save changes the language before the window unloads, so both lines are Chinese
    // (the log holds GBK).
    QTest::newRow("another port and Chinese")
        << 3 << 1 << QByteArray("3,10,0,3,0,2,30,0,2,0,\"\",1\r\n")
        << toAnsi(QStringLiteral(u"\"\n2002-01-24 9:06:07 本程式退出\"\r\n"
                                 u"\"\n2002-01-24 9:06:07 本程式启动\"\r\n"))
        << QStringLiteral(u"UPS安装在：COM3") << QStringLiteral(u"已连接")
        << QStringLiteral(u"系统(&S)");
    // Without a port change the window stays loaded on its line: nothing is logged.
    QTest::newRow("Chinese on the same port")
        << 1 << 1 << QByteArray("1,10,0,3,0,2,30,0,2,0,\"\",1\r\n") << QByteArray()
        << QStringLiteral(u"UPS安装在：COM1") << QStringLiteral(u"已连接")
        << QStringLiteral(u"系统(&S)");
    QTest::newRow("another port in English")
        << 3 << 0 << QByteArray("3,10,0,3,0,2,30,0,2,0,\"\",0\r\n")
        << QByteArray("\"\n2002-01-24 9:06:07 Program end\"\r\n"
                      "\"\n2002-01-24 9:06:07 Program start\"\r\n")
        << QStringLiteral("UPS Install on:Com3") << QStringLiteral("Conn")
        << QStringLiteral("&System");
}

// What each UPS hears after a save, and what the window then shows.
void TestSetupReload::savedPortAndLanguageReachTheUps()
{
    QFETCH(int, port);
    QFETCH(int, language);
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, logAfterSave);
    QFETCH(QString, portLine);
    QFETCH(QString, connected);
    QFETCH(QString, systemMenu);

    WindowOnSimulators r("1,10,0,3,0,2,30,0,2,0,\"\",0\r\n");
    QVERIFY(r.start());
    const QByteArray logBefore = r.log();

    r.clock.advanceSeconds(60);
    QPointer<QWidget> dialog = r.openSetup();
    QVERIFY(dialog);
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("OptCom(%1)").arg(port)),
                      Qt::LeftButton);
    dialog->findChild<QComboBox *>(QStringLiteral("cobLanguege"))->setCurrentIndex(language);
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("cmdSave")),
                      Qt::LeftButton);
    QVERIFY(!dialog || !dialog->isVisible());

    QCOMPARE(readFileBytes(r.folder.filePath(QStringLiteral("Kestrel.ini"))), settings);
    QCOMPARE(r.log(), logBefore + logAfterSave);
    QTRY_COMPARE_WITH_TIMEOUT(r.label("lblConnect"), connected, 10000);
    QCOMPARE(r.label("Label14"), portLine);
    QCOMPARE(r.window.menuBar()->actions().value(0)->text(), systemMenu);

    // Polls go to the chosen UPS only, and it is asked who it is once it answers.
    const QString &heard = port == 3 ? r.log3 : r.log1;
    const QString &silent = port == 3 ? r.log1 : r.log3;
    const int silentBefore = polls(silent);
    const int heardBefore = polls(heard);
    QTRY_VERIFY_WITH_TIMEOUT(polls(heard) >= heardBefore + 2, 10000);
    QCOMPARE(polls(silent), silentBefore);
    QVERIFY(SimulatorProcess::received(heard).contains("MD\r"));
    QVERIFY(!r.controller.runEnding());
}

// A mains failure on the UPS: a save of a shorter battery time keeps the seconds spent; once
// the shutdown has begun the window neither closes nor reloads on a new port, and nothing on
// the UPS line starts again; after the power-off request the close ends the run.
void TestSetupReload::aShutdownHoldsAgainstSavesAndCloses()
{
    // 10 minutes of battery, COM1.
    WindowOnSimulators r("1,10,0,3,0,2,30,0,2,0,\"\",0\r\n");
    QVERIFY(r.start());
    QSignalSpy ended(&r.controller, &MainController::runEnded);
    r.ups1.command("mains-fail");
    QTRY_VERIFY_WITH_TIMEOUT(r.controller.countdown().countdownSeconds() > 0 &&
                                 r.controller.countdown().countdownSeconds() <= 598,
                             10000);

    QPointer<QWidget> dialog = r.openSetup();
    QVERIFY(dialog);
    dialog->findChild<QLineEdit *>(QStringLiteral("txt(0)"))->setText(QStringLiteral("1"));
    // Clicked without yielding: no countdown tick comes between the reading and the save.
    const int spent = 600 - r.controller.countdown().countdownSeconds();
    dialog->findChild<QAbstractButton *>(QStringLiteral("cmdSave"))->click();
    QCOMPARE(r.controller.countdown().countdownSeconds(), 60 - spent);

    r.boxes.answers << MessageBoxes::Answer::Yes;
    r.window.findChild<QAction *>(QStringLiteral("mnuShutDown"))->trigger();
    QVERIFY((r.controller.shutdownSequence().phase() == ShutdownPhase::Begun));
    const int pollsAtStart = polls(r.log1);

    // The close box, then a new port saved: the window stays, on its line, its timers off.
    QVERIFY(!r.window.close());
    QVERIFY(r.window.isVisible());
    // Configure is refused now; the save's own guard holds for a dialog opened all the same.
    QVERIFY(!r.window.findChild<QAction *>(QStringLiteral("mnuSetup"))->isEnabled());
    dialog = r.window.showOwnedWindow(MainControl::mnuSetup);
    QVERIFY(dialog);
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("OptCom(3)")),
                      Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("cmdSave")),
                      Qt::LeftButton);
    r.window.activateWindow();
    QTest::qWait(2500);
    QCOMPARE(r.ups.CommPort(), 1);
    QVERIFY(r.ups.PortOpen());
    QVERIFY(!r.controller.upsLink().timerEnabled());
    QVERIFY(!r.controller.countdown().timerEnabled());
    QCOMPARE(polls(r.log1), pollsAtStart);
    QCOMPARE(polls(r.log3), 0);
    QCOMPARE(r.label("Label13"), QStringLiteral("Saving files and exit windows..."));
    QVERIFY(!r.log().contains("Program end"));
    QVERIFY(r.log().contains("New UPS port saved"));
    QCOMPARE(ended.size(), 0);

    r.closer.end(CloserRunner::End::Finished);
    QCOMPARE(r.powerOff.powerOffCalls, 1);
    QTRY_VERIFY(SimulatorProcess::received(r.log1).contains("S.5\r"));
    QVERIFY(r.window.close());
    QCOMPARE(ended.size(), 1);
}

// The UPS on battery is moved to another port: the time already spent stays spent while the
// window reloads, and the new port's reply that mains is still out lets the count go on.
void TestSetupReload::aNewPortDuringACountdownKeepsTheSecondsSpent()
{
    // 10 minutes of battery, COM1; both UPSs run on battery.
    WindowOnSimulators r("1,10,0,3,0,2,30,0,2,0,\"\",0\r\n");
    QVERIFY(r.start());
    r.ups1.command("mains-fail");
    r.ups3.command("mains-fail");
    QTRY_VERIFY_WITH_TIMEOUT(r.controller.countdown().countdownSeconds() > 0 &&
                                 r.controller.countdown().countdownSeconds() <= 597,
                             10000);

    QPointer<QWidget> dialog = r.openSetup();
    QVERIFY(dialog);
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("OptCom(3)")),
                      Qt::LeftButton);
    dialog->findChild<QLineEdit *>(QStringLiteral("txt(0)"))->setText(QStringLiteral("1"));
    // Clicked without yielding: no countdown tick comes between the reading and the save.
    const int spent = 600 - r.controller.countdown().countdownSeconds();
    dialog->findChild<QAbstractButton *>(QStringLiteral("cmdSave"))->click();

    QCOMPARE(r.ups.CommPort(), 3);
    QCOMPARE(r.controller.countdown().countdownSeconds(), 60 - spent);
    QVERIFY(r.controller.countdown().timerEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(r.label("lblAc"), QStringLiteral("Fail"), 10000);
    const int left = r.controller.countdown().countdownSeconds();
    QVERIFY2(left > 0 && left < 60 - spent,
             qPrintable(QStringLiteral("%1 left, %2 spent").arg(left).arg(spent)));
    QVERIFY(r.controller.countdown().timerEnabled());
}

void TestSetupReload::followingTheServiceTheMenuShowsItsSettings()
{
    WindowOnSimulators r("1,10,0,3,0,2,30,0,2,110,\"6601234\",0\r\n");
    QVERIFY(r.start());
    FollowedService followed(r.wiring);
    ServiceFollower &follower = followed.follower;
    SettingsRecord service;
    service.items = {2, 0, 45, 0, 20, 1, 30, 3, 1, 100, 1};
    follower.setSettings(ServedSettings::of(service, QStringLiteral("/srv/ups/Kestrel.ini"),
                                            QStringLiteral("/srv/ups/platform.ini")));

    QPointer<QWidget> dialog = r.openSetup();
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("txt(1)"))->text(),
             QStringLiteral("45"));
    QVERIFY(!dialog->findChild<QWidget *>(QStringLiteral("Frame1"))->isEnabled());
    QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("lblServiceSettings"))
                ->text()
                .contains(QLatin1String("/srv/ups/platform.ini")));
    // The run counts down on them, in the user's language, dialling nobody; the user's file
    // stays as it was.
    QCOMPARE(module1().Settings[SettingsRecord::BattLifeSec], 45);
    QCOMPARE(module1().Settings[SettingsRecord::Language], 0);
    QCOMPARE(module1().Settings[SettingsRecord::DialOptions], 0);
    QCOMPARE(switchOffText(), QStringLiteral("S03"));
    QCOMPARE(readFileBytes(r.folder.filePath(QStringLiteral("Kestrel.ini"))),
             QByteArray("1,10,0,3,0,2,30,0,2,110,\"6601234\",0\r\n"));

    // The language is the user's: saved in their own file alone, the window in it at once,
    // its port line too, and the run goes on as it was on the service's numbers.
    dialog->findChild<QComboBox *>(QStringLiteral("cobLanguege"))->setCurrentIndex(1);
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("cmdSave")),
                      Qt::LeftButton);
    QVERIFY(!dialog || !dialog->isVisible());
    QCOMPARE(readFileBytes(r.folder.filePath(QStringLiteral("Kestrel.ini"))),
             QByteArray("1,10,0,3,0,2,30,0,2,110,\"6601234\",1\r\n"));
    QCOMPARE(r.window.menuBar()->actions().value(0)->text(), QStringLiteral(u"系统(&S)"));
    QCOMPARE(r.label("Label14"), QStringLiteral(u"UPS安装在：COM1"));
    QCOMPARE(module1().Settings[SettingsRecord::BattLifeSec], 45);
    QCOMPARE(switchOffText(), QStringLiteral("S03"));
    QVERIFY(!r.log().contains("Program end"));
    QTRY_COMPARE_WITH_TIMEOUT(r.label("lblConnect"), QStringLiteral(u"已连接"), 10000);
}

// Following the service, the sequence has begun when the user saves another language: the
// window speaks it, nothing polls again, and the power-off and the switch-off still come.
void TestSetupReload::aLanguageSavedDuringTheShutdownLeavesItAlone()
{
    WindowOnSimulators r("1,10,0,3,0,2,30,0,2,0,\"\",0\r\n");
    QVERIFY(r.start());
    FollowedService followed(r.wiring);
    // The start's information query, heard before the shutdown begins.
    QTRY_VERIFY(SimulatorProcess::received(r.log1).contains("MD\r"));
    const qsizetype asked = SimulatorProcess::received(r.log1).count("MD\r");
    r.boxes.answers << MessageBoxes::Answer::Yes;
    r.window.findChild<QAction *>(QStringLiteral("mnuShutDown"))->trigger();
    QVERIFY((r.controller.shutdownSequence().phase() == ShutdownPhase::Begun));
    const int pollsAtStart = polls(r.log1);

    // Configure is refused now; the save's own guard holds for a dialog opened all the same.
    QVERIFY(!r.window.findChild<QAction *>(QStringLiteral("mnuSetup"))->isEnabled());
    QPointer<QWidget> dialog = r.window.showOwnedWindow(MainControl::mnuSetup);
    QVERIFY(dialog);
    dialog->findChild<QComboBox *>(QStringLiteral("cobLanguege"))->setCurrentIndex(1);
    QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("cmdSave")),
                      Qt::LeftButton);
    QVERIFY(!dialog || !dialog->isVisible());
    QCOMPARE(r.window.menuBar()->actions().value(0)->text(), QStringLiteral(u"系统(&S)"));
    QCOMPARE(readFileBytes(r.folder.filePath(QStringLiteral("Kestrel.ini"))),
             QByteArray("1,10,0,3,0,2,30,0,2,0,\"\",1\r\n"));
    QTest::qWait(2500);
    QVERIFY((r.controller.shutdownSequence().phase() == ShutdownPhase::Begun));
    QVERIFY(!r.controller.upsLink().timerEnabled());
    QVERIFY(!r.controller.countdown().timerEnabled());
    QCOMPARE(polls(r.log1), pollsAtStart);
    QCOMPARE(r.label("Label13"), QStringLiteral("Saving files and exit windows..."));

    r.closer.end(CloserRunner::End::Finished);
    QCOMPARE(r.powerOff.powerOffCalls, 1);
    QTRY_VERIFY(SimulatorProcess::received(r.log1).contains("S.5\r"));
    // The link indicator was written again in Chinese: the UPS was asked nothing for it.
    QCOMPARE(SimulatorProcess::received(r.log1).count("MD\r"), asked);
}

void TestSetupReload::anUnreadableSettingsFileIsToldOnce_data()
{
    QTest::addColumn<QByteArray>("settings"); // Kestrel.ini at the start; none when null
    QTest::addColumn<bool>("goneBeforeReload");
    QTest::addColumn<QString>("logged"); // %F: Kestrel.ini's path
    QTest::addColumn<QString>("box");    // empty: as logged
    QTest::addColumn<QString>("title");

    const QString nothingInForce = QStringLiteral(
        "in force now: UPS port searched among COM1 to COM4, battery time 0 s, 0 s once the "
        "battery is low, warning 0 min before the end every 0 s, UPS output off 30 s after its "
        "switch-off command, English, no dialling. Save the settings to write the file again. "
        "With no battery time, the first mains failure shuts the computer down at once.");
    QTest::newRow("none") << QByteArray() << false
                          << QStringLiteral("Settings file Kestrel.ini unreadable (%F: no such "
                                            "file): ") +
                                 nothingInForce
                          << QString() << "Warning";
    const QByteArray noise = noiseBytes();
    QTest::newRow("64 KiB of noise")
        << noise << false
        << QStringLiteral("Settings file Kestrel.ini unreadable (%F: field 1 (UpsPort) is not a "
                          "16-bit number): ") +
               nothingInForce
        << QString() << "Warning";
    // A save that could not write the file reloads the window on what the run holds: the box
    // speaks the run's language, the log ours.
    QTest::newRow("gone before a reload in Chinese")
        << QByteArray("1,5,30,1,0,2,30,3,2,0,\"\",1\r\n") << true
        << QStringLiteral(
               "Settings file Kestrel.ini unreadable (%F: a folder, not a file): in force now: UPS "
               "port COM1, battery time 330 s, 60 s once the battery is low, warning 2 min before "
               "the end every 30 s, UPS output off 3 min after its switch-off command, Chinese, "
               "no dialling. Save the settings to write the file again.")
        << QStringLiteral(
               u"设置文件Kestrel.ini无法读取（%F：a folder, not a file）。现在生效的设置："
               u"UPS端口COM1，电池时间330秒，电池低后60秒，结束前2分钟开始警告、每30秒一次，"
               u"UPS收到关闭命令3分钟后关闭输出，中文，不拨号。请在设置中保存，重新写入该文件。")
        << QStringLiteral(u"警告");
}

// In the log and in a box, once a run, with why and what the run goes on with; the box comes
// once the load is over, so the UPS is watched under it.
void TestSetupReload::anUnreadableSettingsFileIsToldOnce()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, goneBeforeReload);
    QFETCH(QString, logged);
    QFETCH(QString, box);
    QFETCH(QString, title);
    WindowOnSimulators r(settings);
    const QString file = r.folder.filePath(QStringLiteral("Kestrel.ini"));
    logged.replace(QStringLiteral("%F"), file);
    box = box.isEmpty() ? logged : box.replace(QStringLiteral("%F"), file);
    QVERIFY(r.start());
    if (goneBeforeReload) {
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkdir(file));
        QVERIFY(r.boxes.shown.isEmpty());
        r.controller.reloadWindow();
    }
    QTRY_COMPARE(r.boxes.shown.size(), 1);
    QCOMPARE(r.boxes.shown[0].text, box);
    QCOMPARE(r.boxes.shown[0].title, title);
    QCOMPARE(r.boxes.shown[0].icon, MessageBoxes::Icon::Exclamation);

    r.controller.reloadWindow();
    QVERIFY(QTest::qWaitFor([&r] { return r.connected(); }, 10000));
    QCOMPARE(r.boxes.shown.size(), 1);
    const QByteArray log = r.log();
    QCOMPARE(log.count("Settings file Kestrel.ini unreadable"), 1);
    QVERIFY2(log.contains(toAnsi(logged)), log.constData());
}

QTEST_MAIN(TestSetupReload)
#include "test_setupreload.moc"
