#pragma once

#include "platform/PowerOff.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

class PlatformConfig;

// What a shutdown would do on this machine, found without doing any of it: the UPS
// switch-off command and its port, the application closer, the power-off and whether the
// system would allow it now.
struct ShutdownCheck
{
    QStringList lines;
    bool powerOffAllowed = false;
    // Kestrel.ini was read whole and gives the battery time: a mains failure would count down
    // rather than shut the computer down at once.
    bool settingsUsable = false;
};

// Who runs the shutdown that is checked, and what the advice names.
struct ShutdownCheckContext
{
    // When not empty, who switches the UPS off instead of our command on its port (a NUT
    // primary).
    QString switchOffBy;
    // The switch-off goes out from systemd-shutdown's hook, which that stage cuts short.
    bool switchOffByHook = false;
    // The UPS puts its output on again this many minutes after mains is back; 0: it stays off.
    int16_t switchOffReturn = 0;
    // The unit's service: its closer is the machine's own pre-shutdown hook, there only if an
    // administrator put it, and it may gain no privileges (no sudo, no setuid program).
    bool service = false;
    // The platform.ini to edit, and the user that asks for the power-off.
    QString platformFile;
    QString user;
    // The folder of the stop stages that run before the closer; empty: none.
    QString stagesFolder;
    // platform.ini's [Shutdown] Action, and for a sleep what logind said of it.
    ShutdownAction action = ShutdownAction::PowerOff;
    std::optional<PowerOff::Availability> sleep;
};

// Reads Kestrel.ini in `folder`; the closer is the one in `folder`, else the installed one;
// `powerOff` is what the power-off said of itself when asked whether it would work. Each problem
// found is followed by a "To do:" line.
ShutdownCheck checkShutdown(const QString &folder, const PlatformConfig &platform,
                            const PowerOff::Availability &powerOff,
                            const ShutdownCheckContext &context = {});
