#pragma once

#include <QString>
#include <QStringList>

class PlatformConfig;
class PowerOff;

// What a shutdown would do on this machine, found without doing any of it: the UPS
// switch-off command and its port, the application closer, the power-off and whether the
// system would allow it now.
struct ShutdownCheck
{
    QStringList lines;
    bool powerOffAllowed = false;
};

// Reads Kestrel.ini in `folder`; the closer is the one in `folder`, else the installed one;
// asks `powerOff` only whether it would work. `switchOffBy`, when not empty, names who switches
// the UPS off instead of our command on its port (a NUT primary).
ShutdownCheck checkShutdown(const QString &folder, const PlatformConfig &platform,
                            PowerOff &powerOff, const QString &switchOffBy = QString());
