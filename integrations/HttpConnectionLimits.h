#pragma once

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <chrono>

class QTcpSocket;

// What keeps the HTTP server's connections from holding the program's descriptors: at most
// MaxConnections at once and MaxPerAddress from one address (a connection past them is closed
// at once), and a connection that neither sends nor is sent anything for IdleLimit is closed.
// Its sweep runs only while there are connections, and reads the clock once for all of them.
class HttpConnectionLimits : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxConnections = 64;
    static constexpr int MaxPerAddress = 16;
    static constexpr std::chrono::seconds IdleLimit{60};
    static constexpr std::chrono::seconds SweepInterval{5};

    explicit HttpConnectionLimits(QObject *parent = nullptr);

    // Before a connection from `peer` is taken: false when it is one too many.
    bool admits(const QHostAddress &peer);
    // A connection the server took.
    void adopt(QTcpSocket *socket);
    int connectionCount() const { return int(m_sockets.size()); }

    // Closes the connections that did nothing since the sweep before IdleLimit ago, by the
    // wall clock; the sweep timer calls it.
    void closeIdle();

signals:
    // A connection was closed at once for the limits; `why` says which.
    void connectionRefused(const QHostAddress &peer, const QString &why);

private:
    struct Entry
    {
        QHostAddress peer;
        QDateTime lastActive; // set by the sweep after activity
        bool active = true;   // bytes either way since the last sweep
    };
    QHash<QTcpSocket *, Entry> m_sockets;
    QTimer m_sweep;
};
