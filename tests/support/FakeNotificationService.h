#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// The desktop's notification service as far as the program uses it: records each
// Notify call and answers with a fresh id, or with the id it replaces; records each
// CloseNotification.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call
    {
        QString appName;
        QString summary;
        QString body;
        int urgency = -1;
        int expireTimeout = 0;
        uint replacesId = 0;
        QString appIcon;
        uint id = 0; // the id answered
    };

    // False when the name or the object cannot be registered on `bus`.
    bool registerOn(QDBusConnection bus)
    {
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots |
                                      QDBusConnection::ExportAllSignals) &&
               bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    QList<Call> calls;
    QList<uint> closed;

    // The user closes notification `id`.
    void dismiss(uint id) { emit NotificationClosed(id, 2); }

signals:
    void NotificationClosed(uint id, uint reason);

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout)
    {
        Q_UNUSED(actions);
        Call c{appName, summary, body, -1, expireTimeout, replacesId, appIcon, 0};
        if (hints.contains(QStringLiteral("urgency")))
            c.urgency = hints.value(QStringLiteral("urgency")).toInt();
        c.id = replacesId != 0 ? replacesId : ++m_lastId;
        calls << c;
        return c.id;
    }
    void CloseNotification(uint id) { closed << id; }

private:
    uint m_lastId = 100;
};
