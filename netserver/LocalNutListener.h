#pragma once

#include <QObject>
#include <QString>

#include <chrono>

class NetworkUpsServer;
class QSocketNotifier;

// The network server on a local stream socket, for the desktops of this machine: a peer's
// user (its credentials on the socket) is its login, and any local user is a secondary. The
// socket is open to every local user; nobody needs a password.
class LocalNutListener : public QObject
{
    Q_OBJECT
public:
    // How long accepting rests after it failed for want of resources.
    static constexpr std::chrono::milliseconds RetryAfterFailure{500};

    explicit LocalNutListener(NetworkUpsServer &server, QObject *parent = nullptr);
    ~LocalNutListener() override;

    // Binds `path` (a socket left there by an earlier run is replaced) and listens. False,
    // with errorString(), when it cannot.
    bool listen(const QString &path);
    QString errorString() const { return m_error; }

private:
    void acceptAll();

    NetworkUpsServer &m_server;
    int m_fd = -1;
    QString m_path;
    QSocketNotifier *m_notifier = nullptr;
    QString m_error;
};
