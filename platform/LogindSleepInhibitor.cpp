#include "platform/LogindSleepInhibitor.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

LogindSleepInhibitor::LogindSleepInhibitor(QObject *parent, std::chrono::milliseconds callLimit)
    : QObject(parent), m_callLimit(callLimit)
{
    if (!m_bus.isOpen())
        return;
    // Asynchronous, so that a bus that is slow to answer holds nothing up: the match is
    // installed as the event loop runs.
    const int r = sd_bus_match_signal_async(m_bus.get(), &m_match, SystemBus::LogindService,
                                            SystemBus::LogindPath, SystemBus::LogindManager,
                                            "PrepareForSleep", &onPrepareForSleep, nullptr, this);
    if (r < 0) {
        m_error = QStringLiteral("no PrepareForSleep signal (%1)").arg(SystemBus::errnoText(r));
        return;
    }
    const int fd = sd_bus_get_fd(m_bus.get());
    m_readable = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_writable = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_readable, &QSocketNotifier::activated, this, &LogindSleepInhibitor::process);
    connect(m_writable, &QSocketNotifier::activated, this, &LogindSleepInhibitor::process);
    m_timeout.setSingleShot(true);
    m_timeout.setTimerType(Qt::PreciseTimer);
    connect(&m_timeout, &QTimer::timeout, this, &LogindSleepInhibitor::process);
    watch();
}

LogindSleepInhibitor::~LogindSleepInhibitor()
{
    release();
    // Before the connection they watch closes.
    delete m_readable;
    delete m_writable;
    sd_bus_slot_unref(m_match);
}

bool LogindSleepInhibitor::take()
{
    if (held() || asked())
        return true;
    if (!m_bus.get()) {
        m_error = QStringLiteral("no system bus (%1)").arg(m_bus.openError());
        return false;
    }
    // Nothing would read the answer: error() says why since the start, or since the bus went.
    if (m_readable == nullptr || !m_readable->isEnabled())
        return false;
    QString error;
    if (!m_bus.callAsync(
            {SystemBus::LogindPath, SystemBus::LogindManager, "Inhibit"}, m_callLimit,
            &onInhibitReply, this, &m_inhibitCall, &error, "ssss", "sleep", "Kestrel Monitor",
            "Stops polling the UPS before the sleep and reads it again after it", "delay")) {
        m_error = error;
        return false;
    }
    // The request waits to be written, and its answer has a time limit.
    watch();
    return true;
}

void LogindSleepInhibitor::release()
{
    // A lock that comes after this is closed with the reply that brings it.
    m_inhibitCall = sd_bus_slot_unref(m_inhibitCall);
    // Closing the descriptor is what lets logind go on.
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}

int LogindSleepInhibitor::onInhibitReply(sd_bus_message *reply, void *self, sd_bus_error *)
{
    static_cast<LogindSleepInhibitor *>(self)->inhibitAnswered(reply);
    return 0;
}

void LogindSleepInhibitor::inhibitAnswered(sd_bus_message *reply)
{
    // The call is over: its slot goes (it is still being dispatched, which keeps it alive).
    m_inhibitCall = sd_bus_slot_unref(m_inhibitCall);
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        m_error = SystemBus::errorText(sd_bus_message_get_error(reply));
        emit lockRefused(m_error);
        return;
    }
    int fd = -1;
    const int r = sd_bus_message_read(reply, "h", &fd);
    // The reply owns that descriptor: ours is a copy that outlives it.
    const int lock = r > 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
    if (lock < 0) {
        m_error = QStringLiteral("no lock in logind's reply (%1)")
                      .arg(SystemBus::errnoText(r < 0 ? r : -errno));
        emit lockRefused(m_error);
        return;
    }
    m_lock = lock;
    m_error.clear();
    emit lockTaken();
}

int LogindSleepInhibitor::onPrepareForSleep(sd_bus_message *message, void *self,
                                            sd_bus_error * /*error*/)
{
    int goingToSleep = 0;
    if (sd_bus_message_read(message, "b", &goingToSleep) > 0)
        emit static_cast<LogindSleepInhibitor *>(self)->prepareForSleep(goingToSleep != 0);
    return 0;
}

void LogindSleepInhibitor::process()
{
    int r = 0;
    while ((r = sd_bus_process(m_bus.get(), nullptr)) > 0) {
    }
    if (r < 0 || !m_bus.isOpen()) {
        lose(r < 0 ? r : -ECONNRESET);
        return;
    }
    watch();
}

void LogindSleepInhibitor::watch()
{
    const int events = sd_bus_get_events(m_bus.get());
    if (events < 0) {
        lose(events);
        return;
    }
    m_writable->setEnabled((events & POLLOUT) != 0);
    uint64_t until = 0;
    if (sd_bus_get_timeout(m_bus.get(), &until) <= 0 || until == UINT64_MAX) {
        m_timeout.stop();
        return;
    }
    // An absolute time on CLOCK_MONOTONIC, or 0 when there is something to dispatch now.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowUsec = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
    const uint64_t waitMs = until > nowUsec ? (until - nowUsec + 999u) / 1000u : 0u;
    m_timeout.start(std::chrono::milliseconds(qint64(std::min<uint64_t>(waitMs, INT32_MAX))));
}

void LogindSleepInhibitor::lose(int r)
{
    // A closed socket stays readable: watching it on would spin.
    m_readable->setEnabled(false);
    m_writable->setEnabled(false);
    m_timeout.stop();
    m_error =
        QStringLiteral("the system bus closed the connection (%1)").arg(SystemBus::errnoText(r));
    emit busLost(m_error);
}
