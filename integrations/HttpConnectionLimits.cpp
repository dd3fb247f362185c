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
    m_sockets.insert(socket, {socket->peerAddress(), QDateTime(), true});
    const auto touch = [this, socket] {
        if (auto it = m_sockets.find(socket); it != m_sockets.end())
            it->active = true;
    };
    connect(socket, &QTcpSocket::readyRead, this, touch);
    connect(socket, &QTcpSocket::bytesWritten, this, touch);
    connect(socket, &QObject::destroyed, this, [this, socket] {
        m_sockets.remove(socket);
        setTimerEnabled(m_sweep, !m_sockets.isEmpty());
    });
    setTimerEnabled(m_sweep, true);
}

void HttpConnectionLimits::closeIdle()
{
    const QDateTime now = wallClock().now();
    QList<QTcpSocket *> idle;
    for (auto it = m_sockets.begin(); it != m_sockets.end(); ++it) {
        // Stamped here rather than at every read: the clock is read once per sweep, so the
        // limit is kept to within a sweep, never cut short.
        if (it->active || !it->lastActive.isValid()) {
            it->active = false;
            it->lastActive = now;
        } else if (it->lastActive.msecsTo(now) >= std::chrono::milliseconds(IdleLimit).count()) {
            idle.append(it.key());
        }
    }
    // A kept-alive client (a scraper) connects again when it next needs to: nothing to log.
    for (QTcpSocket *socket : idle) {
        qCDebug(lcIntegrations) << "HTTP connection from" << m_sockets.value(socket).peer
                                << "closed after" << IdleLimit.count() << "s idle";
        m_sockets.remove(socket);
        socket->abort();
    }
    setTimerEnabled(m_sweep, !m_sockets.isEmpty());
}
