#include "app/ServiceFollower.h"

#include "common/Module1.h"
#include "platform/LocalSocket.h"
#include "records/EventLog.h"

#include <unistd.h>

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
    if (configured.followsNut() || !answers(socketPath))
        return std::nullopt;
    return UpsSourceConfig::forLocalSocket(UpsName, socketPath);
}

PowerOff::Result ServiceFollower::powerOff()
{
    WriteLog(QStringLiteral("The service on this machine powers it off"));
    return {true, {}};
}

PowerOff::Availability ServiceFollower::check()
{
    return {true, QStringLiteral("the service on this machine"),
            QStringLiteral("this desktop follows the service and leaves the power-off to it")};
}

void ServiceFollower::whenClear(std::function<void()> next)
{
    const SessionEnd::Result ended = m_session.endSession();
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
    shared.Settings = settings.followedBy(shared.Settings);
}
