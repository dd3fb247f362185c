/*
 * Asks logind over the system bus with blocking calls, so the calling thread stands still until a
 * reply or the time limit. Both methods go through callManager, which turns a missing bus, an
 * error reply and a success alike into a Reply.
 */
#include "platform/DBusLogindClient.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QVariant>

namespace {

LogindClient::Reply callManager(const QString &method, const QVariantList &arguments)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        const QDBusError error = bus.lastError();
        return {false,
                {},
                QStringLiteral("no system D-Bus (%1)")
                    .arg(error.isValid() ? error.message() : QStringLiteral("not reachable"))};
    }
    // A plain method call: QDBusInterface would first introspect the service.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), method);
    call.setArguments(arguments);
    call.setInteractiveAuthorizationAllowed(false);
    const QDBusMessage reply =
        bus.call(call, QDBus::Block, int(DBusLogindClient::CallLimit.count()));
    // A call that runs out of time also ends up here, since QtDBus reports it as an error message.
    if (reply.type() == QDBusMessage::ErrorMessage)
        return {false, {}, QStringLiteral("%1 (%2)").arg(reply.errorMessage(), reply.errorName())};
    const QVariantList values = reply.arguments();
    // PowerOff answers without arguments, so its success is ok with an empty value.
    return {true, values.isEmpty() ? QString() : values.first().toString(), {}};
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
