#include "power/ShutdownCheck.h"

#include "common/ProgramFolder.h"
#include "config/SettingsFile.h"
#include "platform/PlatformConfig.h"
#include "upslink/UpsProtocol.h"

#include <QFileInfo>

namespace {

QString upsLine(const QString &iniPath, const SettingsFileRead &read,
                const PlatformConfig &platform, const SettingsRecord &settings)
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
    const int16_t delay = settings[SettingsRecord::UpsOffDelay];
    QString after = QStringLiteral("%1 minutes").arg(delay);
    if (delay == 0)
        after = QStringLiteral("half a minute");
    else if (delay == 1)
        after = QStringLiteral("1 minute");
    return QStringLiteral("UPS switch-off command: %1 on %2, output off %3 later (%4)")
        .arg(UpsProtocol::commandText(UpsCommand::switchOff(delay)), where, after, source);
}

QString closerLine(const QString &folder)
{
    const QFileInfo closer(programOrInstalledFile(folder, QStringLiteral("exit.exe")));
    QString state;
    if (!closer.exists())
        state = QStringLiteral("missing; the shutdown would go on without it");
    else if (closer.isDir() || !closer.isExecutable())
        state = QStringLiteral("not executable; the shutdown would go on without it");
    else
        state = QStringLiteral("found, waited for at most 40 s");
    return QStringLiteral("Application closer: %1 %2").arg(closer.absoluteFilePath(), state);
}

} // namespace

ShutdownCheck checkShutdown(const QString &folder, const PlatformConfig &platform,
                            const PowerOff::Availability &availability, const QString &switchOffBy)
{
    ShutdownCheck check;
    SettingsRecord settings;
    const QString iniPath = folder + QStringLiteral("/Kestrel.ini");
    const SettingsFileRead read = readSettingsFile(iniPath, settings);
    const int batterySeconds =
        settings[SettingsRecord::BattLifeMin] * 60 + settings[SettingsRecord::BattLifeSec];
    check.settingsUsable = read && batterySeconds > 0;
    if (switchOffBy.isEmpty())
        check.lines << upsLine(iniPath, read, platform, settings);
    else
        check.lines << QStringLiteral("UPS switch-off: left to %1").arg(switchOffBy);
    check.lines << closerLine(folder);
    check.powerOffAllowed = availability.allowed;
    check.lines << QStringLiteral("Power-off: %1").arg(availability.path)
                << QStringLiteral("Power-off allowed now: %1 (%2)")
                       .arg(availability.allowed ? QStringLiteral("yes") : QStringLiteral("no"),
                            availability.detail);
    // Whoever switches the UPS off, a mains failure counts down the battery time read here.
    if (!read)
        check.lines << settingsFileUnreadableText(iniPath, read.problem, settings, 0);
    else if (batterySeconds <= 0)
        check.lines << QStringLiteral(
                           "Battery time: %1 s in Kestrel.ini; the first mains failure would "
                           "shut the computer down at once. Set the Battery Life Time in the "
                           "settings.")
                           .arg(batterySeconds);
    // Half a minute from the power-off request is less than many computers need to stop
    // their services and write their disks.
    if (switchOffBy.isEmpty() && settings[SettingsRecord::UpsOffDelay] == 0)
        check.lines << QStringLiteral(
            "Warning: the UPS switch-off delay is 30 s (S.5); the computer may not be down when "
            "the output goes off. Choose 60 S or more as the Shutdown Delay Time in the settings.");
    return check;
}
