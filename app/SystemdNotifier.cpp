/*
 * Reports the service's state to systemd through sd_notify. The ready() call starts the watchdog
 * ping timer if systemd asks for pings, and stopping() ends it.
 */
#include "app/SystemdNotifier.h"

#include <systemd/sd-daemon.h>

#include <chrono>
#include <cstdint>

SystemdNotifier::SystemdNotifier(QObject *parent) : QObject(parent)
{
    m_watchdog.setTimerType(Qt::CoarseTimer);
    connect(&m_watchdog, &QTimer::timeout, this, [] { sd_notify(0, "WATCHDOG=1"); });
}

void SystemdNotifier::ready()
{
    sd_notify(0, "READY=1");
    uint64_t usec = 0;
    // usec is the watchdog period in microseconds: 30000000 gives a ping every 15000 ms.
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        // Twice per period, as systemd advises, so one late wake-up is not a restart.
        m_watchdog.start(std::chrono::milliseconds(usec / 2000));
        sd_notify(0, "WATCHDOG=1");
    }
}

void SystemdNotifier::stopping()
{
    m_watchdog.stop();
    sd_notify(0, "STOPPING=1");
}

void SystemdNotifier::status(const QString &text)
{
    sd_notify(0, ("STATUS=" + text.toUtf8()).constData());
}
