#pragma once

#include "platform/PowerOff.h"

#include <QString>
#include <QStringList>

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

// Reads Kestrel.ini in `folder`; the closer is the one in `folder`, else the installed one;
// `powerOff` is what the power-off said of itself when asked whether it would work.
// `switchOffBy`, when not empty, names who switches the UPS off instead of our command on its
// port (a NUT primary).
ShutdownCheck checkShutdown(const QString &folder, const PlatformConfig &platform,
                            const PowerOff::Availability &powerOff,
                            const QString &switchOffBy = QString());
