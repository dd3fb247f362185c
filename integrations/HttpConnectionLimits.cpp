/*
 * Decides which connections may be opened and closes those that stall, idle or send too much. A
 * peer is checked by admits() before a socket exists; adopt() then enters the socket in m_sockets,
 * where its signals mark activity and count unanswered bytes. The periodic sweep turns those marks
 * into times and closes what has passed a limit. Entries leave the table before their socket is
 * aborted, so the signal handlers look a socket up and do nothing when it is gone.
 */
#include "integrations/HttpConnectionLimits.h"

#include "common/TimerEnabled.h"
#include "integrations/IntegrationsLog.h"
#include "platform/Clock.h"

#include <QTcpSocket>

#include <algorithm>

HttpConnectionLimits::HttpConnectionLimits(QObject *parent) : QObject(parent)
{
    m_sweep.setInterval(SweepInterval);
    connect(&m_sweep, &QTimer::timeout, this, &HttpConnectionLimits::closeIdle);
}

bool HttpConnectionLimits::admits(const QHostAddress &peer)
{
    QString why;
    // The newcomer is not in the table yet, hence >=: with 15 connections from an address the 16th
    // is let in, with 16 the next is refused.
    if (m_sockets.size() >= MaxConnections) {
        why = QStringLiteral("%1 connections are open").arg(MaxConnections);
    } else {
        const auto fromPeer = std::count_if(m_sockets.cbegin(), m_sockets.cend(),
                                            [&peer](const Entry &e) { return e.peer == peer; });
        if (fromPeer >= MaxPerAddress)
            why = QStringLiteral("that address holds %1 connections").arg(MaxPerAddress);
    }
    if (why.isEmpty())
        return true;
    emit connectionRefused(peer, why);
    return false;
}

void HttpConnectionLimits::adopt(QTcpSocket *socket)
{
    m_sockets.insert(socket, {socket->peerAddress(), QDateTime(), true, 0, QDateTime()});
    // Connected before the server's own handler (the socket is handed over after this), so
    // the bytes are counted before it reads them.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { received(socket); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { answered(socket); });
    // The pointer serves only as a key here, as the socket is already being destroyed; removing a
    // key that has gone before does no harm.
    connect(socket, &QObject::destroyed, this, [this, socket] {
        m_sockets.remove(socket);
        setTimerEnabled(m_sweep, !m_sockets.isEmpty());
    });
    setTimerEnabled(m_sweep, true);
}

qint64 HttpConnectionLimits::unansweredBytes() const
{
    qint64 sum = 0;
    for (const Entry &e : m_sockets)
        sum += e.unanswered;
    return sum;
}

void HttpConnectionLimits::received(QTcpSocket *socket)
{
    const auto it = m_sockets.find(socket);
    if (it == m_sockets.end())
        return;
    it->active = true;
    it->unanswered += socket->bytesAvailable();
    if (it->unanswered > MaxRequestBytes) {
        qCDebug(lcIntegrations) << "HTTP request from" << it->peer << "past" << MaxRequestBytes
                                << "bytes: closed";
        // The iterator is dead after this, and abort() can emit signals at once, so the entry goes
        // first.
        m_sockets.erase(it);
        socket->abort();
    }
}

void HttpConnectionLimits::answered(QTcpSocket *socket)
{
    const auto it = m_sockets.find(socket);
    if (it == m_sockets.end())
        return;
    it->active = true;
    it->unanswered = 0;
    // Without this the next request on a kept-alive connection would inherit the old start and be
    // closed as late.
    it->requestStarted = QDateTime();
}

void HttpConnectionLimits::closeIdle()
{
    const QDateTime now = wallClock().now();
    QList<QTcpSocket *> idle;
    const qint64 idleMs = std::chrono::milliseconds(IdleLimit).count();
    const qint64 requestMs = std::chrono::milliseconds(RequestTimeout).count();
    for (auto it = m_sockets.begin(); it != m_sockets.end(); ++it) {
        // Stamped here rather than at every read: the clock is read once per sweep, so each
        // limit is kept to within a sweep, never cut short.
        if (it->unanswered > 0) {
            // With sweeps at 5, 10 and 15 s, a request first seen at 5 s is closed at 15 s, when
            // 10000 ms have passed.
            if (!it->requestStarted.isValid())
                it->requestStarted = now;
            else if (it->requestStarted.msecsTo(now) >= requestMs) {
                idle.append(it.key());
                continue;
            }
        }
        // A new entry has no lastActive, so its first sweep only stamps it.
        if (it->active || !it->lastActive.isValid()) {
            it->active = false;
            it->lastActive = now;
        } else if (it->lastActive.msecsTo(now) >= idleMs) {
            idle.append(it.key());
        }
    }
    // A kept-alive client (a scraper) connects again when it next needs to: nothing to log.
    for (QTcpSocket *socket : idle) {
        qCDebug(lcIntegrations) << "HTTP connection from" << m_sockets.value(socket).peer
                                << "idle, or its request unfinished: closed";
        m_sockets.remove(socket);
        socket->abort();
    }
    setTimerEnabled(m_sweep, !m_sockets.isEmpty());
}
