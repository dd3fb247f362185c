#pragma once

#include "netserver/NetworkServerConfig.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <chrono>
#include <memory>

// A listening TCP socket of the network server on its descriptor. Each connection is taken
// with one accept4() that also gives the peer's address and makes the descriptor non-blocking,
// so a client costs no further system call to set up. A connection is taken once the client
// has sent something, or after a second of silence.
class NetListener : public QObject
{
    Q_OBJECT
public:
    // How long accepting rests after it failed for want of resources.
    static constexpr std::chrono::milliseconds RetryAfterFailure{500};
    // Connections the kernel completes before we take them.
    static constexpr int Backlog = 200;

    explicit NetListener(QObject *parent = nullptr);
    ~NetListener() override;

    // False, with errorString(), when the address cannot be bound.
    bool listen(const NetworkServerConfig::Endpoint &endpoint);
    QString errorString() const { return m_error; }
    // The address listened on with the port actually bound.
    NetworkServerConfig::Endpoint endpoint() const { return m_endpoint; }

    // A connected non-blocking descriptor and its peer's address (an IPv4 peer of an IPv6
    // socket as IPv4), or -1 when none waits.
    int accept(QString *peer);

signals:
    // A client waits to be accepted.
    void pending();

private:
    int m_fd = -1;
    NetworkServerConfig::Endpoint m_endpoint;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QString m_error;
};
