#pragma once

#include <QObject>
#include <QTimer>

// Tells systemd that the service is ready, and keeps its watchdog fed while the event loop runs:
// a hung loop stops the pings and systemd restarts the service. Does nothing when not started by
// systemd (no NOTIFY_SOCKET).
class SystemdNotifier : public QObject
{
    Q_OBJECT
public:
    explicit SystemdNotifier(QObject *parent = nullptr);

    void ready();
    void stopping();
    // The line systemctl status shows.
    void status(const QString &text);
    bool watchdogRunning() const { return m_watchdog.isActive(); }

private:
    QTimer m_watchdog;
};
