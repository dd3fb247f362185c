#pragma once

#include "desktop/DesktopNotice.h"

#include <QDBusConnection>
#include <QMap>
#include <QObject>

#include <chrono>
#include <optional>

class QDBusPendingCallWatcher;
class QEventLoop;

// Sends notices to the desktop's notification service on the session bus. The call
// does not wait: an answer or an error comes back later, and a notice the service
// did not take is handed back through undelivered(), for the tray's balloon.
//
// The notices of one slot are one notification: each replaces the one before it
// (replaces_id), and a withdrawn slot's notification is closed. While the service has
// not yet answered with a slot's id, only the slot's newest notice waits, so two quick
// updates never make two notifications. A notification the user closed is not brought
// back by updates in place (the time left, each minute); a new title brings it back.
class FreedesktopNotifier : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *Service = "org.freedesktop.Notifications";
    static constexpr const char *Path = "/org/freedesktop/Notifications";
    static constexpr const char *Interface = "org.freedesktop.Notifications";
    static constexpr const char *IconName = "kestrel-monitor";

    // icon: the app_icon sent with each notice; icon(programDir) when not given.
    explicit FreedesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);
    FreedesktopNotifier(const QDBusConnection &bus, QString icon, QObject *parent = nullptr);

    // The program's icon as the service can find it: the picture beside the executable (a
    // build tree) or in the share folder of its installation, as a file URI; otherwise the
    // theme's name, for an installation the desktop already knows.
    static QString icon(const QString &programDir);

    // False, with undelivered() raised at once, when there is no bus or no service.
    bool notify(const DesktopNotice &notice);

    // The run ends: every notification still on the desktop is closed, those whose id has not
    // come yet as soon as it does, waiting at most `limit` for the service. Nothing is sent
    // afterwards. Runs a local event loop, so call it once the main one has returned.
    void withdrawAll(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

private slots:
    // NotificationClosed of the service.
    void closedByService(uint id, uint reason);

signals:
    void delivered(const DesktopNotice &notice, uint id);
    void undelivered(const DesktopNotice &notice);

private:
    struct SlotState
    {
        uint id = 0;
        bool inFlight = false;
        bool withdrawWaiting = false;
        std::optional<DesktopNotice> waiting;
        QString title; // of the notice last sent
        bool closedByUser = false;
    };

    void send(const DesktopNotice &notice, uint replacesId);
    void answered(const DesktopNotice &notice, QDBusPendingCallWatcher *watcher);
    void close(uint id);
    void endWaitIfDone();

    QDBusConnection m_bus;
    QString m_icon;
    QMap<DesktopNotice::Slot, SlotState> m_slots;
    QList<uint> m_passing; // the ids of notices of no slot, until they expire
    int m_callsOut = 0;    // Notify calls not yet answered
    int m_closesOut = 0;   // CloseNotification calls of withdrawAll not yet answered
    bool m_ended = false;  // withdrawAll has run: nothing more goes out
    QEventLoop *m_endWait = nullptr;
};
