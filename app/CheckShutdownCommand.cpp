#include "app/CheckShutdownCommand.h"

#include "platform/DBusLogindClient.h"
#include "platform/PlatformConfig.h"
#include "platform/SystemPowerOff.h"
#include "power/ShutdownCheck.h"

#include <QCoreApplication>

#include <cstdio>
#include <optional>

int runCheckShutdown(const QString &programFolder, const QString &configFolder)
{
    // The system bus connection wants an application object; no display is needed.
    int argc = 1;
    char name[] = "kestrel-monitor";
    char *argv[] = {name, nullptr};
    std::optional<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app.emplace(argc, argv);
    const PlatformConfig platform = PlatformConfig::load(programFolder, configFolder);
    DBusLogindClient logind;
    SystemPowerOff powerOff(platform, logind);
    const ShutdownCheck check = checkShutdown(programFolder, platform, powerOff);
    for (const QString &line : check.lines)
        std::printf("%s\n", line.toLocal8Bit().constData());
    if (!check.powerOffAllowed)
        std::printf("The power-off at the end of a shutdown would fail: the computer would stay "
                    "on while the UPS switches off.\n");
    std::fflush(stdout);
    return check.powerOffAllowed ? 0 : 1;
}
