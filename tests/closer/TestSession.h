#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// The test's own connection to the X server: it owns the windows that stand for the
// monitor's (their _NET_WM_PID is this process, the closer's parent) and, when asked, plays a
// window manager that keeps _NET_CLIENT_LIST and turns _NET_CLOSE_WINDOW into
// WM_DELETE_WINDOW as real ones do. Root properties it set are removed with it.
class TestSession
{
public:
    explicit TestSession(const QString &display);
    ~TestSession();

    bool isConnected() const;

    quint32 openOwnWindow(const QByteArray &title);
    void actAsWindowManager(const QList<quint32> &clients);

    // Handles everything that has arrived.
    void pump();

    bool windowExists(quint32 window) const;
    QList<quint32> closeRequests() const;     // _NET_CLOSE_WINDOW messages to the root
    QList<quint32> ownDeleteRequests() const; // WM_DELETE_WINDOW sent to our own windows
    QList<quint32> clientList() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
