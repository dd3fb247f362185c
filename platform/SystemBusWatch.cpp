/*
 * Lets the socket's two notifiers and a timer wake process, which empties the bus and then has
 * watch set the next wake-up. A failure in either goes to lose, which switches all three off; the
 * read notifier's enabled state doubles as the mark that the connection lives.
 */
#include "platform/SystemBusWatch.h"

#include <algorithm>
#include <cstdint>

#include <poll.h>
#include <time.h>

SystemBusWatch::SystemBusWatch(sd_bus *bus, QObject *parent)
    : QObject(parent), m_bus(bus), m_readable(sd_bus_get_fd(bus), QSocketNotifier::Read),
      m_writable(sd_bus_get_fd(bus), QSocketNotifier::Write)
{
    connect(&m_readable, &QSocketNotifier::activated, this, &SystemBusWatch::process);
    connect(&m_writable, &QSocketNotifier::activated, this, &SystemBusWatch::process);
    m_timeout.setSingleShot(true);
    m_timeout.setTimerType(Qt::PreciseTimer);
    connect(&m_timeout, &QTimer::timeout, this, &SystemBusWatch::process);
    watch();
}

void SystemBusWatch::process()
{
    int r = 0;
    // One call handles one step, and messages already taken off the socket would not make it
    // readable again, so it is repeated until nothing is left.
    while ((r = sd_bus_process(m_bus, nullptr)) > 0) {
    }
    if (r < 0 || sd_bus_is_open(m_bus) <= 0) {
        lose(r < 0 ? r : -ECONNRESET);
        return;
    }
    watch();
}

void SystemBusWatch::watch()
{
    if (!watching())
        return;
    const int events = sd_bus_get_events(m_bus);
    if (events < 0) {
        lose(events);
        return;
    }
    // An idle socket is nearly always writable: left on with nothing to send, this notifier would
    // fire without pause.
    m_writable.setEnabled((events & POLLOUT) != 0);
    uint64_t until = 0;
    if (sd_bus_get_timeout(m_bus, &until) <= 0 || until == UINT64_MAX) {
        m_timeout.stop();
        return;
    }
    // An absolute time on CLOCK_MONOTONIC, or 0 when there is something to dispatch now.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowUsec = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
    // Rounded up so the timer does not fire before the bus's deadline: 1500 µs ahead gives 2 ms, a
    // deadline already past gives 0.
    const uint64_t waitMs = until > nowUsec ? (until - nowUsec + 999u) / 1000u : 0u;
    m_timeout.start(std::chrono::milliseconds(qint64(std::min<uint64_t>(waitMs, INT32_MAX))));
}

void SystemBusWatch::lose(int r)
{
    // A closed socket stays readable: watching it on would spin.
    m_readable.setEnabled(false);
    m_writable.setEnabled(false);
    m_timeout.stop();
    emit lost(r);
}
