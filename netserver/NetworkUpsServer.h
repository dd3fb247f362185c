#pragma once

#include "netserver/NetCommandHandler.h"
#include "netserver/NetworkServerConfig.h"
#include "netserver/UpsSnapshot.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>

#include <chrono>
#include <functional>

class NetListener;
class QSslSocket;

// Serves the UPS to other machines in the network UPS protocol, on the event loop. Off
// unless the configuration names addresses to listen on; the coordinator then calls start(),
// feeds update() at each decoded reply and connects the signals.
class NetworkUpsServer : public QObject
{
    Q_OBJECT
public:
    // Bounds that keep a flood of clients from starving the event loop or the memory.
    static constexpr int MaxConnections = 200;
    static constexpr qsizetype MaxLineLength = 1024;
    // A client that does not read its answers is dropped once this much waits for it.
    static constexpr qint64 MaxPendingOutput = 64 * 1024;
    // Without a complete line for this long a connection is closed; a monitoring client
    // polls every few seconds.
    static constexpr std::chrono::seconds IdleTimeout{120};
    static constexpr std::chrono::milliseconds IdleSweepInterval{5000};

    explicit NetworkUpsServer(NetworkServerConfig config, QObject *parent = nullptr);
    ~NetworkUpsServer() override;

    // Listens on every configured address; one that cannot be bound is logged and left out.
    // Also logs what the configuration's loading found wrong. True when one address listens.
    bool start();
    // The addresses listened on, with the ports actually bound (a configured port 0 picks one).
    QList<NetworkServerConfig::Endpoint> listening() const;

    void update(const UpsSnapshot &snapshot);

    // Our own shutdown sequence has begun: ups.status shows FSD from now on.
    void beginShutdown();
    bool forcedShutdown() const { return m_handler.forcedShutdown(); }

    // Calls next once, when no client is logged in any more or after limit, whichever comes
    // first; at once when none is logged in now. A second call replaces a pending one.
    void waitForClientsThen(std::function<void()> next, std::chrono::seconds limit);
    // The configured HostSync limit.
    std::chrono::seconds hostSync() const { return m_handler.config().hostSync; }

    int connectionCount() const { return int(m_connections.size()); }
    int loginCount() const;

    // Closes the connections without a complete line for IdleTimeout by the wall clock; the
    // sweep timer calls it.
    void closeIdleConnections();

signals:
    // A logged-in primary user asked for an instant command: the UPS line command to send.
    void instantCommand(const QString &upsCommand);
    // A primary user set FSD: run the shutdown sequence. Raised once.
    void forcedShutdownRequested();
    // The last logged-in client logged out or went away.
    void clientsGone();

private:
    struct Connection
    {
        NetSessionState state;
        QByteArray pending; // bytes of a line not yet ended
        QDateTime lastLine;
        bool closing = false;
    };

    void acceptConnections(NetListener *listener);
    void readFrom(QSslSocket *socket);
    NetCommandHandler::Action answer(QSslSocket *socket, Connection &connection,
                                     QByteArrayView line);
    void dropConnection(QSslSocket *socket);
    void loginsMayHaveEnded(int before);
    void finishWait();
    QStringList loginAddresses() const;
    void logProblem(const QString &text);
    bool loadTls();

    NetCommandHandler m_handler;
    QList<NetListener *> m_listeners;
    QHash<QSslSocket *, Connection> m_connections;
    QTimer m_idleSweep;
    QTimer m_hostSyncTimer;
    std::function<void()> m_afterClients;
    bool m_shutdownAsked = false;
    QSslCertificate m_certificate;
    QSslKey m_key;
};
