#include "app/ServiceMain.h"

#include "app/BatteryWiring.h"
#include "app/CheckShutdownCommand.h"
#include "app/CommandLine.h"
#include "app/EventWiring.h"
#include "app/HttpWiring.h"
#include "app/MainController.h"
#include "app/MqttWiring.h"
#include "app/NetworkWiring.h"
#include "app/NutWiring.h"
#include "app/ProgramFolderStart.h"
#include "app/RunParts.h"
#include "app/ServiceCompanion.h"
#include "app/ServiceNotices.h"
#include "app/SleepWiring.h"
#include "app/StatusServer.h"
#include "app/SystemdNotifier.h"
#include "app/TerminationSignals.h"
#include "app/WakeWiring.h"
#include "common/Module1.h"
#include "common/ProgramFolder.h"
#include "config/ServedSettings.h"
#include "config/SettingsFile.h"
#include "history/HistoryConfig.h"
#include "power/SwitchOffFlag.h"
#include "records/EventLog.h"
#include "records/RecordWrites.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The status socket goes where the unit's runtime folder is, when that folder is ours and nobody
// else may write to it (others may pass through it to the desktops' socket); the queries of the
// same user then find it there too, in a private folder of its own.
void useRuntimeFolderForStatus()
{
    const QString folder = serviceRuntimeFolder();
    if (isOurRuntimeFolder(folder))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
}

// What --check-shutdown says of the serial line's switch-off: when it would go out. Outside the
// unit, the runtime folder is what systemd makes for the service's user at each start.
ServiceCheck serviceCheck()
{
    const QString folder = serviceRuntimeFolder();
    const QString hook = serviceShutdownHook();
    const bool underUnit = !qEnvironmentVariableIsEmpty("RUNTIME_DIRECTORY");
    const QString problem = underUnit
                                ? SwitchOffFlag::problemWith(folder, hook)
                                : SwitchOffFlag::problemAtUnitStart(folder, hook, serviceUser());
    ServiceCheck check;
    check.user = serviceUser();
    check.switchOffByHook = problem.isEmpty();
    if (!problem.isEmpty())
        check.switchOffTiming =
            QStringLiteral("UPS switch-off sent: as soon as the power-off is accepted (%1)")
                .arg(problem);
    else if (QFileInfo::exists(folder))
        check.switchOffTiming = QStringLiteral("UPS switch-off sent: by %1 once the file systems "
                                               "are read-only (flag in %2)")
                                    .arg(hook, folder);
    else
        check.switchOffTiming =
            QStringLiteral("UPS switch-off sent: by %1 once the file systems are read-only (flag "
                           "in %2, which systemd makes when the unit starts)")
                .arg(hook, folder);
    return check;
}

// What systemctl status says of the protection, at each change of it.
QString protectionStatus(const ShutdownSequence &shutdown)
{
    switch (shutdown.phase()) {
    case ShutdownPhase::Idle:
        return QStringLiteral("Mains is normal: watching the UPS");
    case ShutdownPhase::Counting:
        return QStringLiteral("Mains failed: counting down to the shutdown");
    case ShutdownPhase::Begun:
        return QStringLiteral("Shutting down: the power-off is asked for once the applications "
                              "are closed");
    case ShutdownPhase::PowerOffRequested:
        return QStringLiteral("Power-off accepted: the system shuts down");
    case ShutdownPhase::SleepRequested:
        return QStringLiteral("%1 accepted: the system sleeps, the UPS is read again at the wake")
            .arg(shutdownActionKey(shutdown.action()));
    case ShutdownPhase::Refused:
        return QStringLiteral("Power-off refused (%1): asked for again every %2 s while mains is "
                              "failed")
            .arg(shutdown.refusal(),
                 QString::number(
                     std::chrono::duration_cast<std::chrono::seconds>(shutdown.retryInterval())
                         .count()));
    }
    return QString();
}

} // namespace

QString defaultServiceFolder()
{
    return ServedSettings::DefaultFolder;
}

QString serviceConfigFolder()
{
    return ServedSettings::DefaultConfigFolder;
}

QString serviceRuntimeFolder()
{
    const QString fromSystemd = qEnvironmentVariable("RUNTIME_DIRECTORY").section(u':', 0, 0);
    return fromSystemd.isEmpty() ? QStringLiteral("/run/kestrel-monitor") : fromSystemd;
}

QString serviceLocalSocket()
{
    const QString forTests = qEnvironmentVariable("KESTREL_SERVICE_SOCKET");
    return forTests.isEmpty() ? QStringLiteral("/run/kestrel-monitor/ups.sock") : forTests;
}

QString serviceUser()
{
    return QStringLiteral("kestrel");
}

QString serviceShutdownHook()
{
    const QString forTests = qEnvironmentVariable("KESTREL_SHUTDOWN_HOOK");
    return forTests.isEmpty() ? QStringLiteral("/usr/lib/systemd/system-shutdown/kestrel-monitor")
                              : forTests;
}

QString serviceSleepHook()
{
    const QString forTests = qEnvironmentVariable("KESTREL_SLEEP_HOOK");
    return forTests.isEmpty() ? QStringLiteral("/usr/lib/systemd/system-sleep/kestrel-monitor")
                              : forTests;
}

int ServiceMain(int argc, char **argv)
{
    // Qt's own event loop rather than GLib's: fewer pages touched and fewer wake-ups, with no
    // GLib-based library in the process to share a loop with.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    setApplicationNames();
    const CommandLine options = CommandLine::parse(
        QCoreApplication::arguments(),
        {.description = QStringLiteral("Kestrel Monitor as a system service: watches a UPS on a "
                                       "serial line and protects this computer, with no display."),
         .service = QStringLiteral("Run as a service (the default here)."),
         .programFolder = QStringLiteral("Folder of the service's own files (default %1).")
                              .arg(defaultServiceFolder()),
         .status = QStringLiteral("Print what the running service shows, then exit.")},
        defaultServiceFolder());
    useRuntimeFolderForStatus();
    // Root and the service's group ask the service, which runs as its own user, in its folder.
    if (options.status && !isOurRuntimeFolder(serviceRuntimeFolder()) &&
        QFileInfo::exists(serviceRuntimeFolder()))
        return runServiceStatusQuery(options.programFolder, serviceRuntimeFolder());
    if (options.status)
        return runStatusQuery(options.programFolder);
    if (options.checkShutdown)
        return runCheckShutdown(options.programFolder, serviceConfigFolder(), serviceCheck());

    // Its administrators (root, the service's group) may ask what it shows, where the unit's
    // runtime folder holds its status socket.
    if (isOurRuntimeFolder(serviceRuntimeFolder()))
        shareStatusWithGroup(::getegid());
    setLogEcho(ServiceNotices::echo);
    QObject::connect(
        &recordWrites(), &RecordWrites::failingChanged, &app,
        [](RecordWrites::File file) { ServiceNotices::recordWritesChanged(recordWrites(), file); });
    if (!startInProgramFolder(options.programFolder))
        return 1;
    // The closer is the program folder's own: the installed one closes a desktop's applications.
    setInstallationFolder(QString());

    ServiceNotices notices;
    setMessageBoxes(&notices);
    // exit.exe, when there is one, is the machine's pre-shutdown hook.
    RunParts run(serviceConfigFolder(), programFile(QStringLiteral("exit.exe")),
                 QDir(serviceConfigFolder()).filePath(QStringLiteral("shutdown.d")));
    run.closer.setOptional(true);
    const UpsSourceConfig source = UpsSourceConfig::from(run.platformFile);
    NutWiring nut(source);
    MainController controller(run.state, run.ups, run.modem, run.instance, run.shutdownPlatform(),
                              nut.line(), nut.commands());
    nut.connectTo(controller);
    SwitchOffFlag switchOff(serviceRuntimeFolder(), serviceShutdownHook(), run.platform, run.ups);
    switchOff.setSleepHook(serviceSleepHook());
    // A NUT server's UPS is switched off by the NUT primary: the NUT wiring has taken it.
    if (!nut.line())
        controller.shutdownSequence().setSwitchOff(&switchOff);
    // Before those that follow it.
    std::unique_ptr<BatteryWiring> battery;
    std::unique_ptr<NetworkWiring> network;
    run.status.setExtraLines([&controller, &network] {
        return controller.statusLines() + (network ? network->statusLines() : QStringList());
    });

    QObject::connect(&controller, &MainController::settingsFileUnreadable, &app,
                     [](const QString &path, const QString &problem) {
                         ServiceNotices::notice(
                             settingsFileUnreadableText(path, problem, module1().Settings, 0));
                     });

    SystemdNotifier systemd;
    // Nobody starts a service again whose UPS line was not there at its start (an adapter not
    // up yet at boot, a desktop still holding the line): its polls try the port again, and
    // systemctl status says meanwhile that no UPS is read.
    controller.upsLink().retryFailedOpening(
        [&systemd](const QString &text, Priority priority) {
            ServiceNotices::notice(text, priority);
            systemd.status(text);
        },
        [&run] { return run.ups.lastError(); });
    const ShutdownSequence &shutdown = controller.shutdownSequence();
    const auto showProtection = [&systemd, &shutdown] {
        systemd.status(protectionStatus(shutdown));
    };
    QObject::connect(&shutdown, &ShutdownSequence::phaseChanged, &systemd, showProtection);
    // A later try refused for another reason.
    QObject::connect(&shutdown, &ShutdownSequence::finished, &systemd, showProtection);
    // Before a sleep the polls stop; after it the UPS is read before anything is decided.
    SleepWiring sleep(controller);
    std::unique_ptr<ServiceCompanion> companion;
    std::unique_ptr<EventWiring> events;
    // After the events: it sends them through their outbox.
    std::unique_ptr<MqttWiring> mqtt;
    std::unique_ptr<HttpWiring> http;
    std::unique_ptr<WakeWiring> wake;
    QObject::connect(&controller, &MainController::instanceOwned, &run.status, [&] {
        if (!run.status.listen())
            ServiceNotices::notice(QStringLiteral("Status queries are not available: %1")
                                       .arg(run.status.listenError()),
                                   Priority::Err);
        if (!network) {
            if (!run.platformFile.problem().isEmpty())
                ServiceNotices::notice(RunParts::platformFileNotice(run.platformFile));
            else if (!run.platformFile.unreadPath().isEmpty())
                ServiceNotices::notice(
                    QStringLiteral(
                        "platform.ini read from %1; %2 is not read while that one exists")
                        .arg(run.platformFile.path(), run.platformFile.unreadPath()),
                    Priority::Warning);
            battery = std::make_unique<BatteryWiring>(controller, programFolder(),
                                                      BatteryConfig::from(run.platformFile));
            network = std::make_unique<NetworkWiring>(
                controller, NetworkServerConfig::from(run.platformFile), serviceLocalSocket());
            network->followBattery(*battery);
        }
        if (!wake)
            wake = std::make_unique<WakeWiring>(controller, run.platformFile, network->server());
        if (!companion)
            companion = std::make_unique<ServiceCompanion>(controller, programFolder(),
                                                           HistoryConfig::from(run.platformFile));
        if (!events) {
            events = std::make_unique<EventWiring>(
                controller, run.platformFile, EventWiring::upsNameFor(source, run.platformFile));
            events->followBattery(*battery);
            mqtt = MqttWiring::fromPlatform(controller, *events, run.platformFile);
            http = HttpWiring::fromPlatform(controller, run.platformFile);
            if (network->server())
                events->followStages(*network->server());
        }
        sleep.start();
    });
    QObject::connect(&controller, &MainController::runEnded, &app, [&systemd] {
        systemd.stopping();
        QCoreApplication::exit(0);
    });

    TerminationSignals terminations;
    // A signal during the shutdown asks for the power-off at once, and the run ends with its
    // answer.
    QObject::connect(&terminations, &TerminationSignals::terminationRequested, &controller,
                     &MainController::terminationRequested);

    const bool loaded = controller.Form_Load();
    if (!loaded || controller.runEnding()) {
        setMessageBoxes(nullptr);
        return loaded ? 0 : 1;
    }
    // As the load has read them; the service takes new settings at its next start.
    const QString platformFile = run.platformFile.path();
    network->serveSettingsToDesktops(ServedSettings::of(
        module1().Settings, programFile(QStringLiteral("Kestrel.ini")),
        platformFile.isEmpty() ? ServedSettings::defaultPlatformFile() : platformFile));
    // No window to activate: the UPS line listens from the start. The status bar's clock is
    // the one window that ticks on its own; nobody sees it here.
    controller.Form_Activate();
    controller.clockLine().setTimerEnabled(false);
    systemd.ready();
    const int code = app.exec();
    setMessageBoxes(nullptr);
    return code;
}
