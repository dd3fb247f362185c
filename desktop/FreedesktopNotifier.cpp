#include "desktop/FreedesktopNotifier.h"

#include "desktop/DesktopTexts.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

// How long the service may take to answer before the notice goes to the balloon.
constexpr int kCallTimeoutMs = 5000;

} // namespace

FreedesktopNotifier::FreedesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{
}

bool FreedesktopNotifier::notify(const DesktopNotice &notice)
{
    QDBusConnectionInterface *bus = m_bus.isConnected() ? m_bus.interface() : nullptr;
    if (!bus || !bus->isServiceRegistered(QLatin1String(Service)).value()) {
        emit undelivered(notice);
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(Service), QLatin1String(Path),
                                       QLatin1String(Interface), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.urgency)));
    // Critical notices stay until the user closes them; the others go after the
    // server's default time.
    const int expire = notice.urgency == DesktopNotice::Urgency::Critical ? 0 : -1;
    call << DesktopTexts::text(DesktopTexts::Id::ProgramName) << uint(0)
         << QStringLiteral("kestrel-monitor") << notice.title << notice.body << QStringList()
         << hints << expire;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, notice](QDBusPendingCallWatcher *w) {
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError())
                    emit undelivered(notice);
                else
                    emit delivered(notice, reply.value());
                w->deleteLater();
            });
    return true;
}
