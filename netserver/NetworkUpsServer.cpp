#include "netserver/NetworkUpsServer.h"

#include "netserver/NetListener.h"
#include "platform/Clock.h"
#include "records/EventLog.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

using Action = NetCommandHandler::Action;

QString endpointText(const NetworkServerConfig::Endpoint &e)
{
    return e.address.protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[%1]:%2").arg(e.address.toString()).arg(e.port)
               : QStringLiteral("%1:%2").arg(e.address.toString()).arg(e.port);
}

QString peerText(const QSslSocket *socket)
{
    const QHostAddress peer = socket->peerAddress();
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : peer.toString();
}

} // namespace

NetworkUpsServer::NetworkUpsServer(NetworkServerConfig config, QObject *parent)
    : QObject(parent), m_handler(std::move(config))
{
    m_idleSweep.setInterval(IdleSweepInterval);
    connect(&m_idleSweep, &QTimer::timeout, this, &NetworkUpsServer::closeIdleConnections);
    m_hostSyncTimer.setSingleShot(true);
    connect(&m_hostSyncTimer, &QTimer::timeout, this, &NetworkUpsServer::finishWait);
}

NetworkUpsServer::~NetworkUpsServer() = default;

void NetworkUpsServer::logProblem(const QString &text)
{
    qWarning("%s", qUtf8Printable(text));
    WriteLog(text);
}

bool NetworkUpsServer::loadTls()
{
    const NetworkServerConfig &config = m_handler.config();
    if (!QSslSocket::supportsSsl()) {
        logProblem(QStringLiteral("Network server: TLS is not available on this system; "
                                  "STARTTLS is refused."));
        return false;
    }
    QFile certificate(config.certificateFile);
    QFile key(config.keyFile);
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        logProblem(QStringLiteral("Network server: cannot read the certificate %1 or the key %2; "
                                  "STARTTLS is refused.")
                       .arg(config.certificateFile, config.keyFile));
        return false;
    }
    m_certificate = QSslCertificate(&certificate, QSsl::Pem);
    const QByteArray keyBytes = key.readAll();
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec}) {
        m_key = QSslKey(keyBytes, algorithm, QSsl::Pem);
        if (!m_key.isNull())
            break;
    }
    if (m_certificate.isNull() || m_key.isNull()) {
        logProblem(QStringLiteral("Network server: %1 or %2 holds no PEM certificate or key; "
                                  "STARTTLS is refused.")
                       .arg(config.certificateFile, config.keyFile));
        return false;
    }
    return true;
}

bool NetworkUpsServer::start()
{
    NetworkServerConfig config = m_handler.config();
    for (const QString &problem : config.problems)
        logProblem(problem);
    if (config.tlsConfigured() && !loadTls()) {
        config.certificateFile.clear();
        config.keyFile.clear();
        NetCommandHandler handler(config);
        handler.setSnapshot(m_handler.snapshot());
        handler.setForcedShutdown(m_handler.forcedShutdown());
        m_handler = handler;
    }
    for (const NetworkServerConfig::Endpoint &endpoint : config.listen) {
        auto *listener = new NetListener(this);
        if (!listener->listen(endpoint.address, endpoint.port)) {
            logProblem(
                QStringLiteral("Network server: cannot listen on %1 (%2); going on without it.")
                    .arg(endpointText(endpoint), listener->errorString()));
            delete listener;
            continue;
        }
        listener->setMaxPendingConnections(MaxConnections);
        connect(listener, &QTcpServer::newConnection, this,
                [this, listener] { acceptConnections(listener); });
        m_listeners.append(listener);
    }
    return !m_listeners.isEmpty();
}

QList<NetworkServerConfig::Endpoint> NetworkUpsServer::listening() const
{
    QList<NetworkServerConfig::Endpoint> out;
    for (const NetListener *listener : m_listeners)
        out.append({listener->serverAddress(), listener->serverPort()});
    return out;
}

void NetworkUpsServer::update(const UpsSnapshot &snapshot)
{
    m_handler.setSnapshot(snapshot);
}

void NetworkUpsServer::beginShutdown()
{
    m_handler.setForcedShutdown(true);
}

int NetworkUpsServer::loginCount() const
{
    int n = 0;
    for (const Connection &c : m_connections)
        n += c.state.loggedIn ? 1 : 0;
    return n;
}

QStringList NetworkUpsServer::loginAddresses() const
{
    QStringList out;
    for (const Connection &c : m_connections) {
        if (c.state.loggedIn)
            out.append(c.state.peerAddress);
    }
    return out;
}

void NetworkUpsServer::waitForClientsThen(std::function<void()> next, std::chrono::seconds limit)
{
    if (loginCount() == 0) {
        m_hostSyncTimer.stop();
        m_afterClients = nullptr;
        next();
        return;
    }
    m_afterClients = std::move(next);
    m_hostSyncTimer.start(limit);
}

void NetworkUpsServer::finishWait()
{
    m_hostSyncTimer.stop();
    // Taken out first: the step it runs may end the program or wait again.
    std::function<void()> next = std::move(m_afterClients);
    m_afterClients = nullptr;
    if (next)
        next();
}

void NetworkUpsServer::loginsMayHaveEnded(int before)
{
    if (before == 0 || loginCount() != 0)
        return;
    emit clientsGone();
    if (m_afterClients)
        finishWait();
}

void NetworkUpsServer::acceptConnections(NetListener *listener)
{
    while (listener->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(listener->nextPendingConnection());
        if (!socket)
            continue;
        if (m_connections.size() >= MaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        Connection &c = m_connections[socket];
        c.state.peerAddress = peerText(socket);
        c.lastLine = wallClock().now();
        connect(socket, &QIODevice::readyRead, this, [this, socket] { readFrom(socket); });
        // Queued: a socket can report its end from inside our own write or close, while its
        // connection is still in use up the stack.
        connect(
            socket, &QAbstractSocket::disconnected, this,
            [this, socket] { dropConnection(socket); }, Qt::QueuedConnection);
        connect(
            socket, &QAbstractSocket::errorOccurred, this,
            [this, socket] { dropConnection(socket); }, Qt::QueuedConnection);
        if (!m_idleSweep.isActive())
            m_idleSweep.start();
    }
}

void NetworkUpsServer::readFrom(QSslSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end() || it->closing) {
        socket->readAll();
        return;
    }
    Connection &c = *it;
    c.pending += socket->readAll();
    qsizetype start = 0;
    bool overlong = false;
    while (!c.closing) {
        const qsizetype end = c.pending.indexOf('\n', start);
        if (end < 0)
            break;
        QByteArrayView line(c.pending.constData() + start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        start = end + 1;
        if (line.size() > MaxLineLength) {
            overlong = true;
            break;
        }
        c.lastLine = wallClock().now();
        // What follows STARTTLS is the handshake, not lines.
        if (answer(socket, c, line) == Action::StartTls)
            return;
    }
    if (c.closing)
        return;
    c.pending.remove(0, start);
    // What is left must be the start of one line.
    if (overlong || c.pending.size() > MaxLineLength) {
        const int before = loginCount();
        c.closing = true;
        c.state.loggedIn = false;
        socket->abort();
        loginsMayHaveEnded(before);
    }
}

NetCommandHandler::Action NetworkUpsServer::answer(QSslSocket *socket, Connection &connection,
                                                   QByteArrayView line)
{
    const int before = loginCount();
    const NetCommandHandler::Outcome out =
        m_handler.handle(connection.state, line, loginAddresses());
    if (!out.reply.isEmpty())
        socket->write(out.reply);

    switch (out.action) {
    case Action::None:
        break;
    case Action::Close:
        connection.closing = true;
        connection.state.loggedIn = false;
        socket->disconnectFromHost();
        break;
    case Action::StartTls:
        connection.state.tls = true;
        connection.pending.clear();
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->startServerEncryption();
        break;
    case Action::ForcedShutdown:
        m_handler.setForcedShutdown(true);
        // make sure we don't ask for the sequence a second time while it runs
        if (!m_shutdownAsked) {
            m_shutdownAsked = true;
            emit forcedShutdownRequested();
        }
        break;
    case Action::InstantCommand:
        emit instantCommand(out.upsCommand);
        break;
    }

    if (!connection.closing && socket->bytesToWrite() > MaxPendingOutput) {
        connection.closing = true;
        connection.state.loggedIn = false;
        socket->abort();
    }
    loginsMayHaveEnded(before);
    return out.action;
}

void NetworkUpsServer::dropConnection(QSslSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    const int before = loginCount();
    m_connections.erase(it);
    socket->deleteLater();
    if (m_connections.isEmpty())
        m_idleSweep.stop();
    loginsMayHaveEnded(before);
}

void NetworkUpsServer::closeIdleConnections()
{
    const QDateTime now = wallClock().now();
    QList<QSslSocket *> idle;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (!it->closing && it->lastLine.secsTo(now) >= IdleTimeout.count())
            idle.append(it.key());
    }
    const int before = loginCount();
    for (QSslSocket *socket : idle) {
        Connection &c = m_connections[socket];
        c.closing = true;
        c.state.loggedIn = false;
        socket->abort();
    }
    loginsMayHaveEnded(before);
}
