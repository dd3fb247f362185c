#include "app/CheckShutdownCommand.h"

#include "common/ProgramFolder.h"
#include "platform/DBusLogindClient.h"
#include "platform/PlatformConfig.h"
#include "platform/SystemPowerOff.h"
#include "power/ShutdownCheck.h"

#include <QCoreApplication>

#include <cstdio>

int runCheckShutdown(const QString &programFolder)
{
    // The system bus connection wants an application object; no display is needed.
    int argc = 1;
    char name[] = "kestrel-monitor";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const PlatformConfig platform = PlatformConfig::load(programFolder, installationFolder());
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
