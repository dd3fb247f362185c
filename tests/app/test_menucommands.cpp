// The Control and System menu's UPS commands, chosen in the real main window,
// reach the simulated UPS as exactly these bytes.
#include "app/MainController.h"
#include "app/MainWiring.h"
#include "app/SingleInstance.h"
#include "common/Module1.h"
#include "common/ProgramFolder.h"
#include "mainmodel/MainState.h"
#include "platform/CommControl.h"
#include "platform/PlatformConfig.h"
#include "support/FakeCloserRunner.h"
#include "support/FakePowerOff.h"
#include "support/SimulatorProcess.h"
#include "ui/frmMain.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Drives menu actions through the window, the wiring and the controller onto a simulated serial
// line, then compares what the simulator logged with the expected commands. The simulator has to
// be running and the settings file written before the controller loads, and polling stops before
// the first action so that only menu commands follow.
class MenuCommandsTest : public QObject
{
    Q_OBJECT
private slots:
    void commandsReachTheSimulator();
};

void MenuCommandsTest::commandsReachTheSimulator()
{
    // Declared first, so it is destroyed last and the folder outlives everything below that uses
    // its paths.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ups-line"));
    const QString log = dir.filePath(QStringLiteral("upssim.log"));
    SimulatorProcess sim(QStringLiteral(KESTREL_UPSSIM_EXE));
    QVERIFY(sim.start(link, log));

    // Shared state outside this test, reset so that no earlier values carry over.
    module1() = Module1{};
    setProgramFolder(dir.path());
    QFile settings(dir.filePath(QStringLiteral("Kestrel.ini")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("1,10,0,3,0,2,30,0,2,0,\"\",0\r\n");
    // Closing flushes QFile's buffer, so the whole line is on disk before loading starts.
    settings.close();

    PlatformConfig config;
    config.setDevicePath(1, link);
    CommControl ups(config);
    CommControl modem(config);
    SingleInstance instance(dir.path());
    MainState state;
    frmMain window(state);
    FakeCloserRunner closer;
    FakePowerOff powerOff;
    MainController controller(state, ups, modem, instance, {closer, powerOff});
    MainWiring wiring(window, controller);
    QVERIFY(controller.Form_Load());
    controller.upsLink().setTimerEnabled(false); // no polls in between

    for (const char *menu :
         {"mnuTest10S", "mnuTestToLow", "mnuCancelTest", "mnuOnOrOffBeep", "mnuOnOrOffBeep"}) {
        // Looked up by object name; an unknown name gives null, and the check then reports which
        // one.
        QAction *entry = window.findChild<QAction *>(QLatin1String(menu));
        QVERIFY2(entry, menu);
        entry->trigger();
    }
    const QList<QByteArray> expected{"T\r", "TL\r", "CT\r", "Q\r", "Q\r"};
    // Retries while running the event loop, since the bytes arrive asynchronously. Order and count
    // both matter: the repeated beep entry must give two separate "Q\r" items.
    QTRY_COMPARE(SimulatorProcess::received(log), expected);

    controller.Form_QueryUnload();
    QVERIFY(sim.stop());
}

QTEST_MAIN(MenuCommandsTest)
#include "test_menucommands.moc"
