#pragma once

#include <QString>

// `kestrel-monitor --service`: the whole run but its windows, on a QCoreApplication, for a
// system service (no display, nobody logged in). What a window would show goes to System.log and
// to standard error; the UPS's switch-off is left to the end of the system's shutdown.
int ServiceMain(int argc, char **argv);

// The program folder when none is given.
QString defaultServiceFolder();
// The folder platform.ini is taken from when the program folder has none.
QString serviceConfigFolder();
// The service's folder under /run (systemd's RUNTIME_DIRECTORY when it gives one): the status
// socket and the switch-off flag.
QString serviceRuntimeFolder();
// The local socket where the service serves the desktops of this machine and where they find
// it (KESTREL_SERVICE_SOCKET for tests).
QString serviceLocalSocket();
// The user the unit runs the service as (its User=).
QString serviceUser();
// The systemd-shutdown hook that reads the switch-off flag (KESTREL_SHUTDOWN_HOOK for tests).
QString serviceShutdownHook();
// The systemd-sleep hook that reads the sleep's switch-off flag (KESTREL_SLEEP_HOOK for tests).
QString serviceSleepHook();
