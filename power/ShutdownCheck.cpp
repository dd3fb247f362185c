/*
 * Writes out, line by line, what a shutdown would do with the settings as they stand, and adds a
 * "To do:" line where something would keep it from working. checkShutdown() reads Kestrel.ini into
 * one SettingsRecord and hands its values to the helpers, which return the text to show; the
 * caller's availability and context supply what the file cannot tell. Two flags in the result give
 * the verdict apart from the text: whether the settings are usable and whether the power-off is
 * allowed. The UPS command is put into words here, not sent.
 */
#include "power/ShutdownCheck.h"

#include "power/StopStages.h"

#include "common/ProgramFolder.h"
#include "config/SettingsFile.h"
#include "platform/PlatformConfig.h"
#include "upslink/UpsProtocol.h"

#include <QDir>
#include <QFileInfo>

namespace {

// For a delay of 3 and a return of 5 the timing reads "3 minutes later, on again 5 min after mains
// is back". `settings` is used even after a failed read, so the source in brackets says where the
// delay comes from, and a missing file is tested ahead of an unreadable one to keep the two apart.
QString upsLine(const QString &iniPath, const SettingsFileRead &read,
                const PlatformConfig &platform, const SettingsRecord &settings, int16_t returnAfter)
{
    QString source;
    if (!QFileInfo::exists(iniPath))
        source = QStringLiteral("Kestrel.ini not found, the default UpsOffDelay 0");
    else if (!read)
        source = QStringLiteral("Kestrel.ini unreadable, UpsOffDelay %1")
                     .arg(settings[SettingsRecord::UpsOffDelay]);
    else
        source = QStringLiteral("UpsOffDelay %1 in Kestrel.ini")
                     .arg(settings[SettingsRecord::UpsOffDelay]);

    const int port = settings[SettingsRecord::UpsPort];
    QString where;
    if (port == 0) {
        where = QStringLiteral("the first COM port that opens");
    } else {
        const QString device = platform.devicePath(port);
        where = QStringLiteral("COM%1 (%2)")
                    .arg(port)
                    .arg(device.isEmpty() ? QStringLiteral("no device in platform.ini") : device);
    }
    // The setting counts minutes, except that 0 stands for the shortest delay, half a minute.
    const int16_t delay = settings[SettingsRecord::UpsOffDelay];
    QString after = QStringLiteral("%1 minutes").arg(delay);
    if (delay == 0)
        after = QStringLiteral("half a minute");
    else if (delay == 1)
        after = QStringLiteral("1 minute");
    after += QStringLiteral(" later");
    if (returnAfter > 0)
        after += QStringLiteral(", on again %1 min after mains is back").arg(returnAfter);
    return QStringLiteral("UPS switch-off command: %1 on %2, output off %3 (%4)")
        .arg(UpsProtocol::commandText(UpsCommand::switchOff(delay, returnAfter)), where, after,
             source);
}

// The line, then what to do about it unless the closer is optional.
QStringList closerLines(const QString &folder, bool optional)
{
    const QFileInfo closer(programOrInstalledFile(folder, QStringLiteral("exit.exe")));
    const QString path = closer.absoluteFilePath();
    QString state;
    QString toDo;
    // Missing is tested first because a missing file is not executable either, and a folder needs
    // its own test because folders usually carry the execute bit as well.
    if (!closer.exists()) {
        state = QStringLiteral("missing; the shutdown would go on without it");
        toDo = QStringLiteral("To do: reinstall the program, which puts exit.exe beside it, or "
                              "put an executable exit.exe at %1.")
                   .arg(path);
    } else if (closer.isDir() || !closer.isExecutable()) {
        state = QStringLiteral("not executable; the shutdown would go on without it");
        toDo = closer.isDir()
                   ? QStringLiteral("To do: remove the folder %1, then reinstall the "
                                    "program.")
                         .arg(path)
                   : QStringLiteral("To do: chmod +x %1, or reinstall the program.").arg(path);
    } else {
        // The 40 s is plain text here and repeats ProcessCloserRunner::WaitLimit: a change of that
        // limit has to be made in both places.
        state = QStringLiteral("found, waited for at most 40 s");
    }
    QStringList lines{QStringLiteral("Application closer: %1 %2").arg(path, state)};
    if (!optional && !toDo.isEmpty())
        lines << toDo;
    return lines;
}

QString sudoExample(const QString &user)
{
    // With -n sudo fails at once where it would ask for a password, which nobody is there to type.
    // The sudoers line names the same program path as the command, because the rule grants that
    // path and no other.
    return QStringLiteral("`Command=/usr/bin/sudo -n /sbin/poweroff` with the sudoers line `%1 "
                          "ALL=(root) NOPASSWD: /sbin/poweroff` (visudo -f "
                          "/etc/sudoers.d/kestrel-monitor)")
        .arg(user);
}

QString powerOffToDo(const PlatformConfig &platform, const ShutdownCheckContext &context)
{
    // Under the unit's NoNewPrivileges= no command can power off but through logind.
    if (context.service)
        return QStringLiteral("To do: allow %1 to power off with the package's polkit rule "
                              "50-kestrel-monitor.rules (in /usr/share/polkit-1/rules.d, or a "
                              "copy in /etc/polkit-1/rules.d), and leave out the [Shutdown] "
                              "Command= line of %2: the unit lets no command gain privileges, so "
                              "sudo cannot power off from the service.")
            .arg(context.user, context.platformFile);
    // From here on the program runs outside the service. With no command set, the power-off goes
    // through logind, and either a polkit rule or a command would do; with one set, that command
    // is what was refused, so the advice turns to correcting it.
    if (platform.shutdownCommand().isEmpty())
        return QStringLiteral("To do: allow %1 to power off with a polkit rule for "
                              "org.freedesktop.login1.power-off, or set the [Shutdown] line %2 "
                              "in %3.")
            .arg(context.user, sudoExample(context.user), context.platformFile);
    return QStringLiteral("To do: correct the [Shutdown] Command= line in %1 to a program %2 may "
                          "run, for example %3, or remove it to power off through logind.")
        .arg(context.platformFile, context.user, sudoExample(context.user));
}

// Where the delay is set: the settings dialog writes it into Kestrel.ini's line.
QString offDelayToDo(const QString &choice, const QString &value)
{
    // `choice` is worded as the dialog shows it and `value` as the file holds it, in minutes: "60
    // S or more" goes with "1 or more".
    return QStringLiteral("To do: choose %1 as the Shutdown Delay Time in the settings dialog, or "
                          "set UpsOffDelay (field 8 of the line in Kestrel.ini) to %2.")
        .arg(choice, value);
}

// The stop stages with their limits, and whether they fit in the battery time that is left once
// the countdown has ended.
QStringList stageLines(const QString &folder, int lowBatterySeconds)
{
    // No folder, no stages: nothing to say of them.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    QStringList ignored;
    const QList<StopStages::Stage> stages = StopStages::find(folder, &ignored);
    const QString where = QDir::toNativeSeparators(folder);
    QStringList lines;
    qint64 total = 0;
    for (const StopStages::Stage &stage : stages) {
        lines << QStringLiteral("Stop stage %1: at most %2 s")
                     .arg(stage.name)
                     .arg(stage.limit.count());
        total += stage.limit.count();
    }
    for (const QString &name : ignored)
        lines << QStringLiteral("Stop stage %1: not executable, left out").arg(name)
              << QStringLiteral("To do: chmod +x %1 to run it, or rename it to %2.example.")
                     .arg(QDir(folder).filePath(name), name);
    // The heading goes in front at the end, once the count and the sum are known. Left-out stages
    // are listed under it even when there is none to run.
    if (stages.isEmpty()) {
        lines.prepend(QStringLiteral("Stop stages in %1: none").arg(where));
        return lines;
    }
    lines.prepend(QStringLiteral("Stop stages in %1: %2, before the application closer, at most "
                                 "%3 s in all")
                      .arg(where)
                      .arg(stages.size())
                      .arg(total));
    // Limits of 60 s and 90 s make 150 s, more than a low battery time of 120 s, and bring the
    // warning; a sum equal to the battery time does not.
    if (total > lowBatterySeconds)
        lines << QStringLiteral("Warning: the stop stages may take %1 s, but the battery is "
                                "counted to last %2 s once the countdown has ended (the Low "
                                "Battery Life Time): the UPS may run out before the power-off.")
                     .arg(total)
                     .arg(lowBatterySeconds)
              << QStringLiteral("To do: lower the stages' limits (\"# timeout=SECONDS\" in their "
                                "first lines), or raise the Low Battery Life Time in the settings "
                                "dialog (LowBattLifeMin and LowBattLifeSec, fields 4 and 5 of the "
                                "line in Kestrel.ini).");
    return lines;
}

// A sleep in place of the power-off: whether logind allows it, and what to do when it does not.
QStringList sleepLines(const PowerOff::Availability &sleep, const ShutdownCheckContext &context,
                       int16_t delay, bool delayToldOf)
{
    const QString action = shutdownActionKey(context.action);
    QStringList lines{
        QStringLiteral("Shutdown action: %1 in place of the power-off ([Shutdown] Action in %2): "
                       "no stop stage or application closer runs, the session is kept; a refused "
                       "%1 powers off instead")
            .arg(action, context.platformFile),
        QStringLiteral("%1: %2").arg(sleep.path, sleep.detail),
        QStringLiteral("%1 allowed now: %2")
            .arg(action, sleep.allowed ? QStringLiteral("yes") : QStringLiteral("no"))};
    // The reason is picked out of the wording of `detail`, so these patterns have to follow the
    // text that PowerOff gives. "na" is logind's answer for a machine that cannot hibernate. The
    // failed question is tested first because an error text such as "failed: name not found"
    // contains ": na" too.
    if (!sleep.allowed && sleep.detail.contains(QLatin1String(" failed: ")))
        lines << QStringLiteral("To do: the question to logind failed: make sure systemd-logind "
                                "runs and answers on the system bus, or set Action=poweroff in "
                                "%1.")
                     .arg(context.platformFile);
    else if (!sleep.allowed && sleep.detail.contains(QLatin1String(": na")))
        lines << QStringLiteral("To do: give this machine a swap space at least as large as its "
                                "memory, with the kernel's resume= pointing at it, or set "
                                "Action=poweroff in %1.")
                     .arg(context.platformFile);
    else if (!sleep.allowed)
        lines << QStringLiteral("To do: allow %1 to hibernate with a polkit rule for "
                                "org.freedesktop.login1.hibernate (the package's "
                                "50-kestrel-monitor.rules has one for the service's user), or set "
                                "Action=poweroff in %2.")
                     .arg(context.user, context.platformFile);
    // The switch-off goes out as the sleep begins: the image must be on disk before the cut.
    if (delay == 0) {
        lines << QStringLiteral("Warning: the UPS switch-off delay is 30 s (S.5); the %1 image "
                                "may not be written when the output goes off.")
                     .arg(action);
        // Said once, with the power-off's own warning about the same delay.
        if (!delayToldOf)
            lines << offDelayToDo(QStringLiteral("60 S or more"), QStringLiteral("1 or more"));
    }
    return lines;
}

// systemd-shutdown kills its hooks after 90 s; the hook waits the delay and its margin before
// it reboots a computer whose mains came back.
constexpr int kHookLimitSeconds = 90;
constexpr int kHookMarginSeconds = 15;

} // namespace

// An unreadable settings file does not stop the report: the lines go on with what `settings`
// holds, and settingsUsable tells the caller. `availability` and context.sleep come in ready made,
// so the permissions reported are as fresh as the caller's answers.
ShutdownCheck checkShutdown(const QString &folder, const PlatformConfig &platform,
                            const PowerOff::Availability &availability,
                            const ShutdownCheckContext &context)
{
    // Empty means that the UPS is switched off from this machine; otherwise it names who does it,
    // and the command line and the delay warnings at the end are left out.
    const QString &switchOffBy = context.switchOffBy;
    ShutdownCheck check;
    SettingsRecord settings;
    const QString iniPath = folder + QStringLiteral("/Kestrel.ini");
    const SettingsFileRead read = readSettingsFile(iniPath, settings);
    const int batterySeconds =
        settings[SettingsRecord::BattLifeMin] * 60 + settings[SettingsRecord::BattLifeSec];
    // A file that reads well but gives no battery time is not usable: 0 min and 0 s would end the
    // countdown at the first failure.
    check.settingsUsable = read && batterySeconds > 0;
    if (switchOffBy.isEmpty())
        check.lines << upsLine(iniPath, read, platform, settings, context.switchOffReturn);
    else
        check.lines << QStringLiteral("UPS switch-off: left to %1").arg(switchOffBy);
    check.lines << stageLines(context.stagesFolder, settings[SettingsRecord::LowBattLifeMin] * 60 +
                                                        settings[SettingsRecord::LowBattLifeSec]);
    // For a service the closer counts as optional, so its absence is reported without advice.
    check.lines << closerLines(folder, context.service);
    check.powerOffAllowed = availability.allowed;
    check.lines << QStringLiteral("Power-off: %1").arg(availability.path)
                << QStringLiteral("Power-off allowed now: %1 (%2)")
                       .arg(availability.allowed ? QStringLiteral("yes") : QStringLiteral("no"),
                            availability.detail);
    if (!availability.allowed)
        check.lines << powerOffToDo(platform, context);
    // context.sleep is read after the test that it is there. The last argument repeats the
    // condition of the power-off's delay warning further down, without the delay itself, which
    // sleepLines() tests; changed in one place alone, the advice could appear twice or not at all.
    if (isSleep(context.action) && context.sleep)
        check.lines << sleepLines(*context.sleep, context, settings[SettingsRecord::UpsOffDelay],
                                  switchOffBy.isEmpty() && !context.switchOffByHook);
    // Whoever switches the UPS off, a mains failure counts down the battery time read here.
    if (!read)
        check.lines << settingsFileUnreadableText(iniPath, read.problem, settings, 0);
    else if (batterySeconds <= 0)
        check.lines << QStringLiteral(
                           "Battery time: %1 s in Kestrel.ini; the first mains failure would "
                           "shut the computer down at once. Set the Battery Life Time in the "
                           "settings.")
                           .arg(batterySeconds);
    const int16_t delay = settings[SettingsRecord::UpsOffDelay];
    // Half a minute from the power-off request is less than many computers need to stop
    // their services and write their disks; from the hook, the disks are read-only already.
    if (switchOffBy.isEmpty() && !context.switchOffByHook && delay == 0)
        check.lines << QStringLiteral(
                           "Warning: the UPS switch-off delay is 30 s (S.5); the computer may not "
                           "be down when the output goes off. Choose 60 S or more as the Shutdown "
                           "Delay Time in the settings.")
                    << offDelayToDo(QStringLiteral("60 S or more"), QStringLiteral("1 or more"));
    // A delay of 1 gives 60 s, with the margin 75 s, within the hook's 90 s; 2 gives 120 s, with
    // the margin 135 s, and brings the warning. Both 0 and 1 fit, hence the advice "1 or 0".
    const int delaySeconds = delay == 0 ? 30 : delay * 60;
    // Unlike the warning above, this one is about a delay too long and applies when the hook sends
    // the command, so the two cannot both appear.
    if (switchOffBy.isEmpty() && context.switchOffByHook &&
        delaySeconds + kHookMarginSeconds > kHookLimitSeconds)
        check.lines << QStringLiteral(
                           "Warning: the UPS output goes off %1 s after its switch-off command, "
                           "and the shutdown hook waits %2 s for that, but systemd-shutdown ends "
                           "its hooks after %3 s: if mains comes back within the delay, the "
                           "computer stays off instead of rebooting.")
                           .arg(delaySeconds)
                           .arg(delaySeconds + kHookMarginSeconds)
                           .arg(kHookLimitSeconds)
                    << offDelayToDo(QStringLiteral("60 S or less"), QStringLiteral("1 or 0"));
    return check;
}
