#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the service's unit changes in a shutdown.
struct ServiceCheck
{
    // When the serial line's switch-off would be sent.
    QString switchOffTiming;
    // The switch-off is left to systemd-shutdown's hook.
    bool switchOffByHook = false;
    // The unit's User=: the one logind and polkit answer for at a real shutdown.
    QString user;
};

// --check-shutdown: prints what a shutdown would do here, one item a line, each problem followed
// by what to do about it, and changes nothing. 0 when the power-off would be allowed, 1 when it
// would fail, and 1 when Kestrel.ini cannot be read or gives no battery time (a mains failure
// would shut down at once). platform.ini is the program folder's, else the one in `configFolder`.
// For the service, `service` is given: its closer is optional, and its power-off is its user's.
// The battery time typed in Kestrel.ini against the one the discharges recorded in the program
// folder's History.db have shown at the last load, the file only read: nothing until measured,
// and a warning with what to do when the typed one is more than 20 % above.
QStringList batteryTimeCheckLines(const QString &programFolder);

int runCheckShutdown(const QString &programFolder, const QString &configFolder,
                     const std::optional<ServiceCheck> &service = std::nullopt);
