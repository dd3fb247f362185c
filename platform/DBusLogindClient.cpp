#include "platform/DBusLogindClient.h"

#include "platform/SystemBus.h"

#include <unistd.h>

namespace {

constexpr SystemBus::Method kManager(const char *member)
{
    return {SystemBus::LogindPath, SystemBus::LogindManager, member};
}

// A plain method call; the value is the first of the reply's when it is a string or an object
// path.
template <typename... Args>
LogindClient::Reply call(std::chrono::milliseconds limit, const SystemBus::Method &method,
                         const char *types, Args... args)
{
    SystemBus bus;
    if (!bus.isOpen())
        return {false, {}, QStringLiteral("no system D-Bus (%1)").arg(bus.openError())};
    QString error;
    const SystemBus::Message reply = bus.call(method, limit, &error, types, args...);
    if (!reply)
        return {false, {}, error};
    char type = 0;
    const char *value = nullptr;
    if (sd_bus_message_peek_type(reply.get(), &type, nullptr) > 0 &&
        (type == SD_BUS_TYPE_STRING || type == SD_BUS_TYPE_OBJECT_PATH) &&
        sd_bus_message_read_basic(reply.get(), type, &value) > 0)
        return {true, QString::fromUtf8(value), {}};
    return {true, {}, {}};
}

} // namespace

LogindClient::Reply DBusLogindClient::canPowerOff()
{
    return call(m_callLimit, kManager("CanPowerOff"), "");
}

LogindClient::Reply DBusLogindClient::powerOff(bool interactive)
{
    // sd-bus reads a boolean argument as an int.
    return call(m_callLimit, kManager("PowerOff"), "b", int(interactive));
}

SessionEnd::Result DBusLogindClient::endSession()
{
    const Reply session = call(m_callLimit, kManager("GetSessionByPID"), "u", uint32_t(::getpid()));
    if (session.ok && !session.value.isEmpty()) {
        const QByteArray path = session.value.toUtf8();
        const Reply ended = call(
            m_callLimit, {path.constData(), "org.freedesktop.login1.Session", "Terminate"}, "");
        return {ended.ok, ended.error};
    }
    // Started by the user's service manager rather than inside the session: the session the
    // desktop gave it.
    const QByteArray id = qgetenv("XDG_SESSION_ID");
    if (id.isEmpty())
        return {false, QStringLiteral("not in a login session (%1)").arg(session.error)};
    const Reply ended = call(m_callLimit, kManager("TerminateSession"), "s", id.constData());
    return {ended.ok, ended.error};
}
