#include "platform/DBusLogindClient.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariant>

#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

// A plain method call: QDBusInterface would first introspect the service. The value is the
// first of the reply's, an object path as its text.
LogindClient::Reply call(const QString &path, const QString &interface, const QString &method,
                         const QVariantList &arguments)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        const QDBusError error = bus.lastError();
        return {false,
                {},
                QStringLiteral("no system D-Bus (%1)")
                    .arg(error.isValid() ? error.message() : QStringLiteral("not reachable"))};
    }
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    message.setInteractiveAuthorizationAllowed(false);
    const QDBusMessage reply =
        bus.call(message, QDBus::Block, int(DBusLogindClient::CallLimit.count()));
    if (reply.type() == QDBusMessage::ErrorMessage)
        return {false, {}, QStringLiteral("%1 (%2)").arg(reply.errorMessage(), reply.errorName())};
    const QVariantList values = reply.arguments();
    if (values.isEmpty())
        return {true, {}, {}};
    const QVariant &first = values.first();
    if (first.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return {true, first.value<QDBusObjectPath>().path(), {}};
    return {true, first.toString(), {}};
}

LogindClient::Reply callManager(const QString &method, const QVariantList &arguments)
{
    return call(kManagerPath, kManager, method, arguments);
}

} // namespace

LogindClient::Reply DBusLogindClient::canPowerOff()
{
    return callManager(QStringLiteral("CanPowerOff"), {});
}

LogindClient::Reply DBusLogindClient::powerOff(bool interactive)
{
    return callManager(QStringLiteral("PowerOff"), {QVariant(interactive)});
}

SessionEnd::Result DBusLogindClient::endSession()
{
    const Reply session =
        callManager(QStringLiteral("GetSessionByPID"), {QVariant::fromValue(uint(::getpid()))});
    if (session.ok && !session.value.isEmpty()) {
        const Reply ended = call(session.value, QStringLiteral("org.freedesktop.login1.Session"),
                                 QStringLiteral("Terminate"), {});
        return {ended.ok, ended.error};
    }
    // Started by the user's service manager rather than inside the session: the session the
    // desktop gave it.
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (id.isEmpty())
        return {false, QStringLiteral("not in a login session (%1)").arg(session.error)};
    const Reply ended = callManager(QStringLiteral("TerminateSession"), {QVariant(id)});
    return {ended.ok, ended.error};
}
