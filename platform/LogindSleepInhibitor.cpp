/*
 * Holds logind's sleep lock as a file descriptor and passes its sleep signal on. The subscription
 * is made once, in the constructor, and does not depend on the lock. After release the lock is
 * gone for good, so the owner must call take again to delay the next sleep.
 */
#include "platform/LogindSleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

LogindSleepInhibitor::LogindSleepInhibitor(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{
    // Reads m_bus because the parameter has been moved from.
    if (m_bus.isConnected())
        m_bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                      SLOT(onPrepareForSleep(bool)));
}

bool LogindSleepInhibitor::take()
{
    if (held())
        return true;
    if (!m_bus.isConnected()) {
        m_error = QStringLiteral("no system bus");
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
    // Inhibit takes what, who, why and mode in this order; "delay" only postpones the sleep, where
    // "block" would forbid it.
    call << QStringLiteral("sleep") << QStringLiteral("Kestrel Monitor")
         << QStringLiteral("Stops polling the UPS before the sleep and reads it again after it")
         << QStringLiteral("delay");
    const QDBusReply<QDBusUnixFileDescriptor> reply = m_bus.call(call);
    if (!reply.isValid()) {
        m_error = reply.error().message();
        return false;
    }
    // The lock lasts as long as a copy of this descriptor is open.
    m_lock = reply.value();
    m_error.clear();
    return true;
}

void LogindSleepInhibitor::release()
{
    // Closing the descriptor is what lets logind go on.
    m_lock = QDBusUnixFileDescriptor();
}

void LogindSleepInhibitor::onPrepareForSleep(bool goingToSleep)
{
    emit prepareForSleep(goingToSleep);
}
