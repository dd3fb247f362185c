#pragma once

#include "desktop/DesktopNotice.h"

#include <QDBusConnection>
#include <QObject>

// Sends notices to the desktop's notification service on the session bus. The call
// does not wait: an answer or an error comes back later, and a notice the service
// did not take is handed back through undelivered(), for the tray's balloon.
class FreedesktopNotifier : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *Service = "org.freedesktop.Notifications";
    static constexpr const char *Path = "/org/freedesktop/Notifications";
    static constexpr const char *Interface = "org.freedesktop.Notifications";

    explicit FreedesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);

    // False, with undelivered() raised at once, when there is no bus or no service.
    bool notify(const DesktopNotice &notice);

signals:
    void delivered(const DesktopNotice &notice, uint id);
    void undelivered(const DesktopNotice &notice);

private:
    QDBusConnection m_bus;
};
