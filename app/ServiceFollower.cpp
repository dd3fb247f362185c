/*
 * Answers for the power-off in a desktop run whose machine is powered off by a service: power-off,
 * sleep and availability requests get a success signal at once, and nothing here acts on the
 * system's power. The one step that waits is whenClear, which holds its continuation until the
 * SessionEnd it was given has answered. Settings received from the service overwrite the run's
 * shared ones in memory.
 */
#include "app/ServiceFollower.h"

#include "common/Module1.h"
#include "platform/LocalSocket.h"
#include "records/EventLog.h"

#include <utility>

#include <unistd.h>

ServiceFollower::ServiceFollower(SessionEnd &session, QObject *parent)
    : PowerOff(parent), m_session(session)
{
    connect(&m_session, &SessionEnd::sessionEndAnswered, this,
            &ServiceFollower::sessionEndAnswered);
}

// The connection is only a probe, closed as soon as it succeeds, so the answer holds for that
// moment alone.
bool ServiceFollower::answers(const QString &path)
{
    // Without waiting: a service whose queue is full counts as none, not as a hang here.
    QString error;
    const int fd = connectLocalSocket(path, true, &error);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::optional<UpsSourceConfig> ServiceFollower::source(const UpsSourceConfig &configured,
                                                       const QString &socketPath)
{
    // A configured NUT server decides first, and the socket is then not even probed.
    if (configured.followsNut() || !answers(socketPath))
        return std::nullopt;
    return UpsSourceConfig::forLocalSocket(UpsName, socketPath);
}

void ServiceFollower::requestPowerOff()
{
    WriteLog(QStringLiteral("The service on this machine powers it off"));
    emit powerOffAnswered({true, {}});
}

void ServiceFollower::checkAvailability()
{
    emit availabilityFound(
        {true, QStringLiteral("the service on this machine"),
         QStringLiteral("this desktop follows the service and leaves the power-off to it")});
}

void ServiceFollower::requestSleep(ShutdownAction action)
{
    WriteLog(QStringLiteral("The service on this machine powers it off, or sleeps in place of "
                            "the %1 as its own platform.ini says")
                 .arg(shutdownActionKey(action)));
    emit sleepAnswered({true, {}});
}

void ServiceFollower::checkSleep(ShutdownAction action)
{
    emit sleepAvailabilityFound(
        action, {true, QStringLiteral("the service on this machine"),
                 QStringLiteral("this desktop follows the service, which decides on the sleep")});
}

void ServiceFollower::whenClear(std::function<void()> next)
{
    // Stored before the request, so that an answer arriving inside endSession() already finds it.
    // A second call before the answer replaces the first continuation.
    m_afterSessionEnd = std::move(next);
    m_session.endSession();
}

void ServiceFollower::sessionEndAnswered(const SessionEnd::Result &ended)
{
    // Taken out first: the logout it goes on with may end the run.
    const std::function<void()> next = std::exchange(m_afterSessionEnd, nullptr);
    // Empty when no whenClear is pending, as on a repeated answer: the exchange above lets each
    // continuation run once.
    if (!next)
        return;
    WriteLog(ended.ok ? QStringLiteral("Session end asked for")
                      : QStringLiteral("The session could not be ended: %1").arg(ended.error));
    next();
}

void ServiceFollower::setSettings(const ServedSettings &settings)
{
    // The first settings are the service's answer to this run: from here on it is followed.
    if (!m_settings)
        WriteLog(QStringLiteral("Following the service on this machine: it reads the UPS and "
                                "powers the machine off"));
    m_settings = settings;
    Module1 &shared = module1();
    // The merge starts from the current shared settings, so a later call builds on the values
    // merged before it, not on those first loaded.
    shared.Settings = settings.followedBy(shared.Settings);
}
