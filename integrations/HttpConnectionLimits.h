#pragma once

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <chrono>

class QTcpSocket;

// What keeps the HTTP server's connections from holding the program's descriptors and memory:
// at most MaxConnections at once and MaxPerAddress from one address (a connection past them is
// closed at once); a connection that neither sends nor is sent anything for IdleLimit is
// closed, and so is one whose request is not answered RequestTimeout after its first bytes
// (a request sent a byte now and then) or runs past MaxRequestBytes (ours are a few lines).
// The sweep runs only while there are connections, and reads the clock once for all of them.
class HttpConnectionLimits : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxConnections = 64;
    static constexpr int MaxPerAddress = 16;
    static constexpr std::chrono::seconds IdleLimit{60};
    static constexpr std::chrono::seconds RequestTimeout{10};
    static constexpr qint64 MaxRequestBytes = 64 * 1024;
    static constexpr std::chrono::seconds SweepInterval{5};

    explicit HttpConnectionLimits(QObject *parent = nullptr);

    // Before a connection from `peer` is taken: false when it is one too many.
    bool admits(const QHostAddress &peer);
    // A connection the server took.
    void adopt(QTcpSocket *socket);
    int connectionCount() const { return int(m_sockets.size()); }
    // The bytes of requests not yet answered, on every connection.
    qint64 unansweredBytes() const;

    // Closes the connections that did nothing since the sweep before IdleLimit ago, and those
    // whose request a sweep RequestTimeout ago saw unanswered, by the wall clock; the sweep
    // timer calls it.
    void closeIdle();

signals:
    // A connection was closed at once for the limits; `why` says which.
    void connectionRefused(const QHostAddress &peer, const QString &why);

private:
    struct Entry
    {
        QHostAddress peer;
        QDateTime lastActive;     // set by the sweep after activity
        bool active = true;       // bytes either way since the last sweep
        qint64 unanswered = 0;    // bytes received since the last answer went out
        QDateTime requestStarted; // set by the sweep that first sees unanswered bytes
    };
    void received(QTcpSocket *socket);
    void answered(QTcpSocket *socket);
    QHash<QTcpSocket *, Entry> m_sockets;
    QTimer m_sweep;
};
