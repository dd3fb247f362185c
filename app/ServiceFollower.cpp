#include "app/ServiceFollower.h"

#include "platform/LocalSocket.h"
#include "records/EventLog.h"

#include <unistd.h>

namespace {

// Whether something listens on the local socket at `path` now.
bool answers(const QString &path)
{
    QString error;
    const int fd = connectLocalSocket(path, false, &error);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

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
