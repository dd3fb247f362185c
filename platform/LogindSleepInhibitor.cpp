#include "platform/LogindSleepInhibitor.h"

#include "platform/SystemBusWatch.h"

#include <fcntl.h>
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
    m_watch = std::make_unique<SystemBusWatch>(m_bus.get());
    connect(m_watch.get(), &SystemBusWatch::lost, this, &LogindSleepInhibitor::lose);
}

LogindSleepInhibitor::~LogindSleepInhibitor()
{
    release();
    m_watch.reset();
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
    if (!m_watch || !m_watch->watching())
        return false;
    QString error;
    if (!m_bus.callAsync(
            {SystemBus::LogindPath, SystemBus::LogindManager, "Inhibit"}, m_callLimit,
            &onInhibitReply, this, &m_inhibitCall, &error, "ssss", "sleep", "Kestrel Monitor",
            "Stops polling the UPS before the sleep and reads it again after it", "delay")) {
        m_error = error;
        return false;
    }
    m_watch->watch();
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

void LogindSleepInhibitor::lose(int r)
{
    m_error =
        QStringLiteral("the system bus closed the connection (%1)").arg(SystemBus::errnoText(r));
    emit busLost(m_error);
}
