#include "app/Main.h"

#include "app/BatteryWiring.h"
#include "app/CheckShutdownCommand.h"
#include "app/CommandLine.h"
#include "app/DesktopWiring.h"
#include "app/EventWiring.h"
#include "app/HttpWiring.h"
#include "app/MainController.h"
#include "app/MainWiring.h"
#include "app/MqttWiring.h"
#include "app/NetworkWiring.h"
#include "app/NutWiring.h"
#include "app/ProgramFolderStart.h"
#include "app/RunParts.h"
#include "app/ServiceFollower.h"
#include "app/ServiceMain.h"
#include "app/ServiceWatch.h"
#include "app/SleepWiring.h"
#include "app/StatusServer.h"
#include "app/TerminationSignals.h"
#include "app/WakeWiring.h"
#include "common/ProgramFolder.h"
#include "history/HistoryConfig.h"
#include "platform/DBusSessionEnd.h"
#include "platform/JournalLine.h"
#include "records/EventLog.h"
#include "records/RecordWrites.h"
#include "ui/QtMessageBoxes.h"
#include "ui/frmMain.h"
#include "ui/frmSplash.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSessionManager>
#include <QStandardPaths>

#include <memory>

namespace {

// An installed copy's folder holds INSTALLED; only then does the program folder fall back to it
// for exit.exe and platform.ini, so a build tree's closer is never run by surprise.
QString installedFolderOf(const QString &executablePath)
{
    const QString exeDir = QFileInfo(executablePath).absolutePath();
    return QFileInfo::exists(exeDir + QStringLiteral("/INSTALLED")) ? exeDir : QString();
}

// The executable's folder when we may write there and it is not an installation (root may write
// to /usr/lib, but the user's files do not belong there), else a per-user data folder.
QString defaultProgramFolder(const QString &executablePath)
{
    const QString exeDir = QFileInfo(executablePath).absolutePath();
    if (QFileInfo(exeDir).isWritable() && installedFolderOf(executablePath).isEmpty())
        return exeDir;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share/kestrel-monitor");
    return dir;
}

// While System.log takes no records, standard error keeps them (the session's journal holds
// it), and says once when the log or DateRec.rec stops taking records and once when it takes
// them again.
void echoWhatTheFilesLose(QObject *context)
{
    setLogEcho([](const QString &text, Priority priority, bool written) {
        if (!written)
            writeJournalLine(priority, text);
    });
    QObject::connect(&recordWrites(), &RecordWrites::failingChanged, context,
                     [](RecordWrites::File file) {
                         const RecordWrites &writes = recordWrites();
                         // DateRec.rec's line goes into the log, and through the echo when the
                         // log takes it not.
                         if (file == RecordWrites::File::DateRecords &&
                             writes.failing(RecordWrites::File::EventLog))
                             return;
                         writeJournalLine(writes.failing(file) ? Priority::Err : Priority::Info,
                                          writes.changeText(file));
                     });
}

// Parsed before any QApplication exists, so that --help, --version,
// --status and --check-shutdown work without a display.
CommandLine parseOptions(int argc, char **argv)
{
    QCoreApplication parserApp(argc, argv);
    setApplicationNames();
    const CommandLine line = CommandLine::parse(
        QCoreApplication::arguments(),
        {.description = QStringLiteral(
             "Kestrel Monitor: watches a UPS on a serial line and protects this computer."),
         .service = QStringLiteral("Run as a system service, without windows (see "
                                   "kestrel-monitor --service --help)."),
         .programFolder =
             QStringLiteral("Folder of the program's own files (Kestrel.ini, platform.ini, logs)."),
         .status =
             QStringLiteral("Print what the running instance's main window shows, then exit.")},
        defaultProgramFolder(QCoreApplication::applicationFilePath()));
    setInstallationFolder(installedFolderOf(QCoreApplication::applicationFilePath()));
    return line;
}

} // namespace

int Main(int argc, char **argv, bool *restart)
{
    const CommandLine options = parseOptions(argc, argv);
    if (options.status)
        return runStatusQuery(options.programFolder);
    if (options.checkShutdown)
        return runCheckShutdown(options.programFolder, installationFolder());

    if (!startInProgramFolder(options.programFolder))
        return 1;

    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        writeJournalLine(Priority::Err, QStringLiteral("no display to show the window on (set "
                                                       "DISPLAY, or run it under xvfb-run)"));
        return 1;
    }

    QApplication app(argc, argv);
    // No display name: the window system would append it to every window's title, and
    // the windows' own captions are their titles.
    setApplicationNames();
    // The program ends when its main window is unloaded, whatever else is open.
    QApplication::setQuitOnLastWindowClosed(false);
    echoWhatTheFilesLose(&app);

    // Shown without waiting and painted once; the load goes on behind it.
    QPointer<frmSplash> splash = frmSplash::showSplash();

    // The closer is the program folder's, else the installed one; the stop stages are the
    // program folder's. A desktop that follows the service leaves the machine's stages to it.
    RunParts run(installationFolder(),
                 programOrInstalledFile(programFolder(), QStringLiteral("exit.exe")),
                 QDir(programFolder()).filePath(QStringLiteral("shutdown.d")));
    auto window = std::make_unique<frmMain>(run.state);
    QtMessageBoxes boxes(window.get());
    setMessageBoxes(&boxes);

    // A NUT server's UPS instead of the serial line, when platform.ini's [Ups] names one; else
    // the service's, when one runs on this machine, which then powers it off.
    const UpsSourceConfig configured = UpsSourceConfig::from(run.platformFile);
    const std::optional<UpsSourceConfig> service =
        ServiceFollower::source(configured, serviceLocalSocket());
    DBusSessionEnd sessionEnd;
    ServiceFollower follower(sessionEnd);
    NutWiring nut(service.value_or(configured));
    if (service) {
        nut.setBeforeLogout(&follower);
        QObject::connect(
            nut.source(), &NutSource::servedSettingsArrived, nut.source(),
            [&follower](const ServedSettings &settings) { follower.setSettings(settings); });
    }
    MainController controller(run.state, run.ups, run.modem, run.instance,
                              service ? MainController::ShutdownPlatform{run.closer, follower}
                                      : run.shutdownPlatform(),
                              nut.line(), nut.commands());
    nut.connectTo(controller);
    MainWiring wiring(*window, controller);
    wiring.setPlatformFile(run.platformFile);
    if (service)
        wiring.followService(follower);
    // What belongs to the run starts once it owns its lock, even while a message box of the
    // load is up; a second instance never listens, opens the history or shows a tray icon.
    // Before those that follow it.
    std::unique_ptr<BatteryWiring> battery;
    std::unique_ptr<NetworkWiring> network;
    run.status.setExtraLines([&controller, &wiring, &network] {
        return controller.statusLines() + wiring.statusLines() +
               (network ? network->statusLines() : QStringList());
    });
    std::unique_ptr<DesktopWiring> desktop;
    std::unique_ptr<EventWiring> events;
    // After the events: it sends them through their outbox.
    std::unique_ptr<MqttWiring> mqtt;
    std::unique_ptr<HttpWiring> http;
    std::unique_ptr<WakeWiring> wake;
    // Before a sleep the polls stop; after it the UPS is read before anything is decided, and
    // the time asleep counts against the battery.
    SleepWiring sleep(controller);
    QObject::connect(&controller, &MainController::instanceOwned, &run.status, [&] {
        if (!run.status.listen())
            writeJournalLine(Priority::Err, QStringLiteral("status queries are not available: %1")
                                                .arg(run.status.listenError()));
        if (!network && !run.platformFile.problem().isEmpty())
            WriteLog(RunParts::platformFileNotice(run.platformFile), Priority::Warning);
        if (!battery) {
            battery = std::make_unique<BatteryWiring>(controller, programFolder(),
                                                      BatteryConfig::from(run.platformFile));
            wiring.followBattery(*battery, run.platformFile);
        }
        if (!network) {
            network = std::make_unique<NetworkWiring>(controller,
                                                      NetworkServerConfig::from(run.platformFile));
            network->followBattery(*battery);
        }
        // A followed service wakes the machines, and switches its UPS off.
        if (!wake && !service)
            wake = std::make_unique<WakeWiring>(controller, run.platformFile, network->server());
        if (!desktop) {
            desktop = std::make_unique<DesktopWiring>(*window, controller,
                                                      HistoryConfig::from(run.platformFile));
            desktop->followBattery(*battery);
        }
        if (!events) {
            events = std::make_unique<EventWiring>(
                controller, run.platformFile,
                EventWiring::upsNameFor(service.value_or(configured), run.platformFile));
            events->followBattery(*battery);
            mqtt = MqttWiring::fromPlatform(controller, *events, run.platformFile);
            http = HttpWiring::fromPlatform(controller, run.platformFile);
            if (network->server())
                events->followStages(*network->server());
        }
        sleep.start();
    });
    // Leaves every event loop, a message box's too, so a signal ends the run at any time.
    QObject::connect(&controller, &MainController::runEnded, &app,
                     [] { QCoreApplication::exit(0); });

    // A service that starts later is followed, one that goes away is left: the run starts again
    // and chooses as at its start. A [Ups] Monitor of its own keeps the run as it is.
    ServiceWatch watch(serviceLocalSocket(), ServiceFollower::UpsName, service.has_value(),
                       controller.shutdownSequence());
    const auto startAgain = [&controller, restart](const char *why) {
        WriteLog(QString::fromLatin1(why));
        if (restart && controller.closeWindow())
            *restart = true;
    };
    QObject::connect(&watch, &ServiceWatch::serviceReady, &controller,
                     [startAgain] { startAgain("A service runs on this machine: following it"); });
    QObject::connect(&watch, &ServiceWatch::serviceGone, &controller, [startAgain] {
        startAgain("The service on this machine has gone: monitoring the UPS alone");
    });

    TerminationSignals terminations;
    QObject::connect(&terminations, &TerminationSignals::terminationRequested, &controller,
                     &MainController::terminationRequested);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, window.get(),
                     [&controller](QSessionManager &session) {
                         // The session must not end before the shutdown's power-off request.
                         if (controller.closeRefused()) {
                             if (session.allowsInteraction())
                                 session.cancel();
                             return;
                         }
                         // No question: nobody is there to answer it.
                         controller.sessionEnding();
                     });

    const bool loaded = controller.Form_Load();
    frmSplash::closeSplash(splash);
    // Whatever ended the run: a notification promising a shutdown must not outlive it.
    const auto withdrawNotifications = [&desktop] {
        if (desktop)
            desktop->withdrawNotifications();
    };
    if (!loaded || controller.runEnding()) {
        withdrawNotifications();
        setMessageBoxes(nullptr);
        return 0;
    }

    window->show();
    // Showing the window activates it; without a window manager (or when the
    // desktop keeps focus elsewhere) no activation event may ever come, and the
    // UPS line must listen all the same.
    controller.Form_Activate();
    if (!configured.followsNut())
        watch.setTimerEnabled(true);
    const int code = app.exec();
    withdrawNotifications();
    setMessageBoxes(nullptr);
    return code;
}
