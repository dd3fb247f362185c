/*
 * Gathers what the platform file, the UPS source, the power-off and the battery records say about
 * a shutdown, prints it line by line and turns it into an exit code. The helpers make plain return
 * values out of answers that arrive as signals, each spinning a local event loop meanwhile, so an
 * application object has to exist before they are called; runCheckShutdown sees to that first. The
 * lines about the source come out ahead of those from checkShutdown, and the battery time closes
 * the list.
 */
#include "app/CheckShutdownCommand.h"

#include "app/RunParts.h"
#include "config/SettingsFile.h"
#include "history/BatteryRecorder.h"
#include "history/HistoryDatabase.h"
#include "platform/DBusLogindClient.h"
#include "platform/PlatformConfig.h"
#include "platform/SystemPowerOff.h"
#include "power/ShutdownCheck.h"
#include "wake/WakeConfig.h"

#include "upslink/NutSource.h"
#include "upslink/UpsSourceConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace {

QString currentUserName()
{
    // The effective user counts here, not the one who logged in. getpwuid gives null for a uid
    // without a passwd entry; the bare number then stands in for the name.
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid());
}

constexpr std::chrono::seconds kLoginWait{10};

struct NutLoginCheck
{
    bool accepted = false;
    QString detail;
    bool encrypted = false;
};

// Connects and logs in as the run would, then logs out again.
NutLoginCheck checkNutLogin(const UpsSourceConfig &config)
{
    // Starts out as the timeout's answer: if the timer ends the loop before loginAnswered comes,
    // this is returned unchanged, and the caller prints it as a refused login.
    NutLoginCheck result{false, QStringLiteral("no answer within %1 s").arg(kLoginWait.count())};
    NutSource source(config);
    source.setLogging(false);
    QEventLoop loop;
    QObject::connect(&source, &NutSource::loginAnswered, &loop,
                     [&](bool accepted, const QString &detail) {
                         result = {accepted, detail, source.encrypted()};
                         loop.quit();
                     });
    QTimer::singleShot(kLoginWait, &loop, &QEventLoop::quit);
    // Opened last, once the handler is connected and the timer armed, so neither an answer nor a
    // silent server is missed.
    source.setPortOpen(true);
    loop.exec();
    // The login timer is still pending after an early answer and can quit this second loop too, so
    // it also bounds the logout: a login accepted after 2 s leaves the logout about 8 s.
    if (source.loggedIn()) {
        source.logout([&loop] { loop.quit(); });
        loop.exec();
    }
    return result;
}

// The command line may wait: the power-off answers within its own limit.
PowerOff::Availability checkPowerOff(PowerOff &powerOff)
{
    std::optional<PowerOff::Availability> found;
    QEventLoop loop;
    QObject::connect(&powerOff, &PowerOff::availabilityFound, &loop,
                     [&](const PowerOff::Availability &availability) {
                         found = availability;
                         loop.quit();
                     });
    powerOff.checkAvailability();
    // The answer may already have come during checkAvailability(). Its quit() would then have
    // preceded exec() and been lost, and the loop would wait for a signal that does not come
    // again.
    if (!found)
        loop.exec();
    // There is no timer here: the handler that quits the loop fills `found` first, so the
    // dereference relies on availabilityFound being emitted.
    return *found;
}

std::optional<PowerOff::Availability> checkSleep(PowerOff &powerOff, ShutdownAction action)
{
    // No value means that the action is not a sleep and nothing was asked, as distinct from a
    // sleep that was asked about and found unavailable.
    if (!isSleep(action))
        return std::nullopt;
    std::optional<PowerOff::Availability> found;
    QEventLoop loop;
    QObject::connect(&powerOff, &PowerOff::sleepAvailabilityFound, &loop,
                     [&](ShutdownAction, const PowerOff::Availability &availability) {
                         found = availability;
                         loop.quit();
                     });
    powerOff.checkSleep(action);
    if (!found)
        loop.exec();
    return found;
}

} // namespace

QStringList batteryTimeCheckLines(const QString &programFolder)
{
    const std::optional<int> measured = BatteryRecorder::measuredFullSeconds(
        QDir(programFolder).filePath(HistoryDatabase::fileName()));
    if (!measured)
        return {};
    QStringList lines{
        QStringLiteral("Battery time measured: %1 s at the last load").arg(*measured)};
    SettingsRecord settings;
    // Without readable settings there is no typed time to compare, so the measured line stands
    // alone.
    if (!readSettingsFile(QDir(programFolder).filePath(QStringLiteral("Kestrel.ini")), settings))
        return lines;
    // Minutes and seconds are stored apart: 13 min 0 s gives 780 s, which against a measured 600 s
    // is 30 % above and draws the warning.
    const int typed =
        settings[SettingsRecord::BattLifeMin] * 60 + settings[SettingsRecord::BattLifeSec];
    if (typedRuntimeTooLong(typed, *measured))
        lines << QStringLiteral("Warning: the battery time in Kestrel.ini, %1 s, is more than 20 % "
                                "above the measured %2 s: the countdown may promise time the "
                                "battery no longer has.")
                     .arg(typed)
                     .arg(*measured)
              << QStringLiteral("To do: take the measured time with Use measured in the settings, "
                                "or replace the battery.");
    return lines;
}

int runCheckShutdown(const QString &programFolder, const QString &configFolder,
                     const std::optional<ServiceCheck> &service)
{
    // The system bus connection wants an application object; no display is needed.
    int argc = 1;
    // QCoreApplication keeps references to argc and argv, so they are declared before `app` and
    // are destroyed after it. The name is an array because argv wants writable characters.
    char name[] = "kestrel-monitor";
    char *argv[] = {name, nullptr};
    std::optional<QCoreApplication> app;
    // Qt allows one application object at a time; a caller that already has one keeps it.
    if (!QCoreApplication::instance())
        app.emplace(argc, argv);
    const PlatformFile file = PlatformFile::find(programFolder, configFolder);
    const PlatformConfig platform = PlatformConfig::from(file);
    DBusLogindClient logind;
    SystemPowerOff powerOff(platform, logind);
    const UpsSourceConfig source = UpsSourceConfig::from(file);
    QStringList sourceLines = source.problems;
    if (!platform.shutdownActionProblem().isEmpty())
        sourceLines << platform.shutdownActionProblem();
    // Put in front, since trouble with the platform file bears on every line derived from it.
    if (!file.problem().isEmpty())
        sourceLines.prepend(RunParts::platformFileNotice(file));
    // Turns false only when a NUT login is tried and not accepted. Without NUT it stays true, and
    // no connection to the UPS is tried in this function.
    bool followed = true;
    QString switchOffBy;
    if (source.followsNut()) {
        switchOffBy = QStringLiteral("the NUT primary of %1, once this machine has logged out")
                          .arg(source.monitorName());
        const NutLoginCheck login = checkNutLogin(source);
        followed = login.accepted;
        sourceLines << QStringLiteral("UPS source: NUT server %1 as user %2")
                           .arg(source.monitorAddress(),
                                source.user.isEmpty() ? QStringLiteral("(none)") : source.user)
                    << (login.accepted
                            ? QStringLiteral("NUT login: accepted, as a secondary, %1")
                                  .arg(login.encrypted ? QStringLiteral("over TLS")
                                                       : QStringLiteral("unencrypted"))
                            : QStringLiteral("NUT login: refused (%1)").arg(login.detail));
    }
    ShutdownCheckContext context;
    context.switchOffBy = switchOffBy;
    context.switchOffByHook = service && service->switchOffByHook;
    context.switchOffReturn =
        WakeConfig::from(file.section(QStringLiteral("Wake"))).upsReturnMinutes;
    context.service = service.has_value();
    context.user = service ? service->user : currentUserName();
    // The file that was read, else one that was found but not read, else the place where one would
    // be looked for, so that the check has a path to name in each case.
    context.platformFile =
        !file.path().isEmpty() ? file.path()
        : !file.unreadPath().isEmpty()
            ? file.unreadPath()
            : QDir(service ? configFolder : programFolder).filePath(QStringLiteral("platform.ini"));
    // As the run finds them: the service's in its configuration folder, a desktop's in its
    // program folder.
    context.stagesFolder =
        QDir(service ? configFolder : programFolder).filePath(QStringLiteral("shutdown.d"));
    context.action = platform.shutdownAction();
    context.sleep = checkSleep(powerOff, context.action);
    // The serial line is named by the switch-off line's port.
    ShutdownCheck check = checkShutdown(programFolder, platform, checkPowerOff(powerOff), context);
    // The timing concerns this machine's own switch-off, so it is left out when the NUT primary
    // does the switching. It becomes the second line, which needs checkShutdown to have returned
    // at least one.
    if (switchOffBy.isEmpty() && service && !service->switchOffTiming.isEmpty())
        check.lines.insert(1, service->switchOffTiming);
    // logind takes the caller's own credentials and polkit answers each user apart: nothing asks
    // for another user's answer, and root's is no guide to the service user's.
    if (service && ::geteuid() == 0 && service->user != currentUserName())
        check.lines << QStringLiteral("This check ran as root, and the power-off answer above is "
                                      "root's, not that of the service's user %1.")
                           .arg(service->user)
                    << QStringLiteral("To do: run `sudo -u %1 kestrel-monitor-service "
                                      "--check-shutdown` for the service's own answer.")
                           .arg(service->user);
    check.lines << batteryTimeCheckLines(programFolder);
    for (const QString &line : sourceLines + check.lines)
        std::printf("%s\n", line.toLocal8Bit().constData());
    if (!followed)
        std::printf("The UPS cannot be followed: a power failure would go unnoticed.\n");
    if (!check.powerOffAllowed)
        std::printf("The power-off at the end of a shutdown would fail: the computer would stay "
                    "on while the UPS switches off.\n");
    std::fflush(stdout);
    // An accepted power-off is not enough for 0: a refused or unanswered NUT login, or unusable
    // settings, gives 1 as well.
    return check.powerOffAllowed && followed && check.settingsUsable ? 0 : 1;
}
