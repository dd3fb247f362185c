#include "netserver/NetworkUpsServer.h"

#include "platform/Clock.h"
#include "records/EventLog.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using Action = NetCommandHandler::Action;

QString endpointText(const NetworkServerConfig::Endpoint &e)
{
    return e.address.protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[%1]:%2").arg(e.address.toString()).arg(e.port)
               : QStringLiteral("%1:%2").arg(e.address.toString()).arg(e.port);
}

QString peerText(const QTcpSocket *socket)
{
    const QHostAddress peer = socket->peerAddress();
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : peer.toString();
}

} // namespace

NetworkUpsServer::NetworkUpsServer(NetworkServerConfig config, QObject *parent)
    : QObject(parent), m_handler(std::move(config)),
      m_throttle(m_handler.config().loginFailureDelay)
{
    m_idleSweep.setInterval(IdleSweepInterval);
    connect(&m_idleSweep, &QTimer::timeout, this, &NetworkUpsServer::closeIdleConnections);
    m_hostSyncTimer.setSingleShot(true);
    connect(&m_hostSyncTimer, &QTimer::timeout, this, &NetworkUpsServer::finishWait);
    m_holdTimer.setSingleShot(true);
    connect(&m_holdTimer, &QTimer::timeout, this, &NetworkUpsServer::releaseHeldAnswers);
}

NetworkUpsServer::~NetworkUpsServer()
{
    qDeleteAll(m_ended);
    // The sockets are our children; they must not call back into a half-destroyed server.
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it)
        it.key()->disconnect(this);
}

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
        if (!m_key->isNull())
            break;
    }
    if (m_certificate->isNull() || m_key->isNull()) {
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
        m_handler = handler;
    }
    for (const NetworkServerConfig::Endpoint &endpoint : config.listen) {
        auto *listener = new QTcpServer(this);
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
    for (const QTcpServer *listener : m_listeners)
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
    m_handler.setReadingStopped(true);
}

void NetworkUpsServer::acceptConnections(QTcpServer *listener)
{
    reap();
    while (listener->hasPendingConnections()) {
        QTcpSocket *socket = listener->nextPendingConnection();
        if (!socket)
            continue;
        admit(socket, peerText(socket));
    }
}

NetworkUpsServer::Connection *NetworkUpsServer::admit(QTcpSocket *socket, const QString &peer)
{
    int &fromPeer = m_perAddress[peer];
    if (m_connections.size() >= MaxConnections || fromPeer >= MaxConnectionsPerAddress) {
        if (fromPeer == 0)
            m_perAddress.remove(peer);
        socket->abort();
        delete socket;
        return nullptr;
    }
    ++fromPeer;
    Connection &c = m_connections[socket];
    c.state.peerAddress = peer;
    watch(socket);
    if (!m_idleSweep.isActive())
        m_idleSweep.start();
    return &c;
}

bool NetworkUpsServer::serveLocal(qintptr descriptor, const QString &user)
{
    reap();
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return false;
    }
    Connection *c = admit(socket, QStringLiteral("local"));
    if (!c)
        return false;
    c->state.peerUser = user;
    c->state.username = user;
    c->state.password = QString();
    return true;
}

void NetworkUpsServer::watch(QTcpSocket *socket)
{
    // Qt reads no more than this ahead of us, so a client whose answers wait is held back
    // by TCP instead of by our memory.
    socket->setReadBufferSize(ReadChunk);
    connect(socket, &QIODevice::readyRead, this, [this, socket] {
        const InSignal inSignal(m_inSignals);
        serve(socket);
    });
    connect(socket, &QIODevice::bytesWritten, this, [this, socket] {
        const InSignal inSignal(m_inSignals);
        const auto it = m_connections.find(socket);
        if (it == m_connections.end() || socket == m_serving)
            return;
        it->active = true;
        if (socket->bytesToWrite() < OutputHighWater / 2)
            serve(socket);
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        const InSignal inSignal(m_inSignals);
        onEnded(socket);
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] {
        const InSignal inSignal(m_inSignals);
        onEnded(socket);
    });
}

void NetworkUpsServer::discard(QTcpSocket *socket)
{
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
    m_ended.append(socket);
    reap();
}

void NetworkUpsServer::reap()
{
    // Not while a socket's signal is on the stack, the ended one's perhaps (a message box's
    // loop can run inside one): Qt goes on using the socket after our slot returns. Deleted
    // here rather than with deleteLater, which would wake the loop once more per client.
    if (m_inSignals > 0)
        return;
    const QList<QTcpSocket *> ended = std::exchange(m_ended, {});
    qDeleteAll(ended);
}

void NetworkUpsServer::onEnded(QTcpSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // A socket can report its end from inside our own flush, while serve() still uses its
    // connection up the stack: serve() removes it when it is done.
    if (socket == m_serving) {
        it->gone = true;
        return;
    }
    remove(socket);
    discard(socket);
}

void NetworkUpsServer::remove(QTcpSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    const int before = loginCount();
    const auto peer = m_perAddress.find(it->state.peerAddress);
    if (peer != m_perAddress.end() && --*peer <= 0)
        m_perAddress.erase(peer);
    if (it->state.loggedIn)
        loginChanged(false);
    m_connections.erase(it);
    socket->disconnect(this);
    // The sweep goes on without connections: stopping and starting it for every short
    // client would cost more than its tick every few seconds.
    loginsMayHaveEnded(before);
}

void NetworkUpsServer::close(QTcpSocket *socket, bool graceful)
{
    remove(socket);
    // Closing the descriptor still sends what the kernel holds; only Qt's own queue needs the
    // connection to stay until it is out.
    if (graceful && socket->state() == QAbstractSocket::ConnectedState &&
        socket->bytesToWrite() > 0) {
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
    } else {
        discard(socket);
    }
}

void NetworkUpsServer::serve(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end() || m_serving || !it->heldUntil.isNull())
        return;
    Connection &c = *it;
    m_serving = socket;
    bool open = true;
    qsizetype start = 0;
    int answered = 0;
    // Answers go out in order; while too many wait for the client, its requests wait too.
    while (!c.gone && c.heldUntil.isNull() && socket->bytesToWrite() < OutputHighWater &&
           answered < MaxAnswersAtOnce) {
        const qsizetype end = c.pending.indexOf('\n', start);
        if (end < 0) {
            if (c.pending.size() - start > MaxLineLength) {
                open = false;
                break;
            }
            if (socket->bytesAvailable() == 0)
                break;
            c.pending.remove(0, start);
            start = 0;
            // Asked for what is there: a read of the whole chunk would allocate all of it.
            c.pending += socket->read(std::min(socket->bytesAvailable(), ReadChunk));
            continue;
        }
        QByteArrayView line(c.pending.constData() + start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        start = end + 1;
        if (line.size() > MaxLineLength) {
            open = false;
            break;
        }
        c.active = true;
        ++answered;
        // The connection ends here or moves to TLS, whose handshake owns the bytes that follow.
        if (!answer(socket, c, line))
            break;
    }
    const bool kept = m_connections.contains(socket);
    bool more = false;
    if (kept && open && !c.gone) {
        c.pending.remove(0, start);
        // Sent now rather than at the next turn of the loop: one wake-up less per answer.
        socket->flush();
        // A burst is answered in turns with the other clients. What waits for room in the
        // output goes on at bytesWritten; the rest at the next turn of the loop, as Qt's
        // read buffer, once full, raises no readyRead of its own.
        more = c.heldUntil.isNull() && socket->bytesToWrite() < OutputHighWater / 2 &&
               (c.pending.contains('\n') || socket->bytesAvailable() > 0);
    }
    m_serving = nullptr;
    if (more)
        QMetaObject::invokeMethod(
            this, [this, socket] { serve(socket); }, Qt::QueuedConnection);
    if (!kept)
        return;
    if (c.gone)
        onEnded(socket);
    else if (!open)
        close(socket, false);
}

bool NetworkUpsServer::answer(QTcpSocket *socket, Connection &connection, QByteArrayView line)
{
    const int before = loginCount();
    const bool wasLoggedIn = connection.state.loggedIn;
    const NetCommandHandler::Outcome out =
        m_handler.handle(connection.state, line, loginAddresses());
    if (connection.state.loggedIn != wasLoggedIn)
        loginChanged(connection.state.loggedIn);
    if (!out.logText.isEmpty())
        WriteLog(out.logText);
    if (out.badCredentials) {
        QString logText;
        const QDateTime now = wallClock().now();
        const QDateTime answerAt = m_throttle.failed(connection.state.peerAddress, now, &logText);
        if (!logText.isEmpty())
            WriteLog(logText);
        if (answerAt > now) {
            connection.heldUntil = answerAt;
            connection.heldReply = out.reply;
            armHoldTimer();
            return true;
        }
    }
    if (!out.reply.isEmpty())
        send(socket, connection, out.reply);

    switch (out.action) {
    case Action::None:
    case Action::ForcedShutdown:
    case Action::InstantCommand:
        carryOut(out);
        break;
    case Action::Close:
        socket->flush();
        close(socket, true);
        return false;
    case Action::StartTls:
        startTls(socket);
        return false;
    }
    loginsMayHaveEnded(before);
    return true;
}

void NetworkUpsServer::send(QTcpSocket *socket, const Connection &connection,
                            const QByteArray &bytes)
{
    // A plain connection with nothing queued gets its answer at once: Qt would switch its
    // write notifier on and off around every answer, two wake-ups of the loop each time.
    if (!connection.state.tls && socket->bytesToWrite() == 0) {
        const ssize_t sent = ::send(int(socket->socketDescriptor()), bytes.constData(),
                                    std::size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == bytes.size())
            return;
        // The rest, or all after an error, goes Qt's way, which also reports the error.
        socket->write(bytes.mid(sent > 0 ? sent : 0));
        return;
    }
    socket->write(bytes);
}

void NetworkUpsServer::carryOut(const NetCommandHandler::Outcome &out)
{
    if (out.action == Action::ForcedShutdown) {
        m_handler.setForcedShutdown(true);
        // make sure we don't ask for the sequence a second time while it runs
        if (!m_shutdownAsked) {
            m_shutdownAsked = true;
            emit forcedShutdownRequested();
        }
    } else if (out.action == Action::InstantCommand) {
        emit instantCommand(out.upsCommand);
    }
}

void NetworkUpsServer::startTls(QTcpSocket *plain)
{
    Connection connection = m_connections.value(plain);
    // The answer must be out before the handshake starts.
    plain->flush();
    const int descriptor = plain->bytesToWrite() == 0 ? ::dup(int(plain->socketDescriptor())) : -1;
    auto *tls = descriptor >= 0 ? new QSslSocket(this) : nullptr;
    if (tls && !tls->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete tls;
        tls = nullptr;
    }
    const int before = loginCount();
    // Our own copy of the descriptor keeps the connection open while the plain socket closes.
    remove(plain);
    discard(plain);
    if (!tls) {
        loginsMayHaveEnded(before);
        return;
    }
    connection.state.tls = true;
    connection.pending.clear();
    connection.active = true;
    m_connections.insert(tls, connection);
    if (connection.state.loggedIn)
        loginChanged(true);
    ++m_perAddress[connection.state.peerAddress];
    if (!m_idleSweep.isActive())
        m_idleSweep.start();
    watch(tls);
    tls->setLocalCertificate(*m_certificate);
    tls->setPrivateKey(*m_key);
    tls->startServerEncryption();
}

void NetworkUpsServer::armHoldTimer()
{
    QDateTime first;
    for (const Connection &c : std::as_const(m_connections)) {
        if (!c.heldUntil.isNull() && (first.isNull() || c.heldUntil < first))
            first = c.heldUntil;
    }
    if (first.isNull()) {
        m_holdTimer.stop();
        return;
    }
    const qint64 ms = std::max<qint64>(0, wallClock().now().msecsTo(first));
    m_holdTimer.start(std::chrono::milliseconds(std::max<qint64>(ms, 10)));
}

void NetworkUpsServer::releaseHeldAnswers()
{
    const QDateTime now = wallClock().now();
    QList<QTcpSocket *> due;
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (!it->heldUntil.isNull() && it->heldUntil <= now)
            due.append(it.key());
    }
    for (QTcpSocket *socket : due) {
        const auto it = m_connections.find(socket);
        if (it == m_connections.end())
            continue;
        it->heldUntil = QDateTime();
        send(socket, *it, std::exchange(it->heldReply, QByteArray()));
        it->active = true;
        // What the client sent after the refused request is answered now.
        serve(socket);
    }
    armHoldTimer();
}

void NetworkUpsServer::loginChanged(bool loggedIn)
{
    m_logins += loggedIn ? 1 : -1;
    m_loginAddressesStale = true;
}

qint64 NetworkUpsServer::bufferedBytes() const
{
    qint64 n = 0;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it)
        n += it->pending.size() + it.key()->bytesAvailable() + it.key()->bytesToWrite();
    return n;
}

const QStringList &NetworkUpsServer::loginAddresses()
{
    if (m_loginAddressesStale) {
        m_loginAddressesStale = false;
        m_loginAddresses.clear();
        for (const Connection &c : std::as_const(m_connections)) {
            if (c.state.loggedIn)
                m_loginAddresses.append(c.state.peerAddress);
        }
    }
    return m_loginAddresses;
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

void NetworkUpsServer::closeIdleConnections()
{
    reap();
    const QDateTime now = wallClock().now();
    for (const QString &line : m_throttle.due(now))
        WriteLog(line);
    QList<QTcpSocket *> idle;
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        // Stamped here rather than at every line: the clock is read once per sweep.
        if (it->active || it->lastActive.isNull()) {
            it->active = false;
            it->lastActive = now;
        } else if (it->lastActive.secsTo(now) >= IdleTimeout.count() && it->heldUntil.isNull()) {
            idle.append(it.key());
        }
    }
    for (QTcpSocket *socket : idle)
        close(socket, false);
}
