#include "netserver/NetworkUpsServer.h"

#include "platform/Clock.h"
#include "records/EventLog.h"

#include "netserver/NetListener.h"
#include "netserver/NetLog.h"
#include "netserver/NetStream.h"

#include <QFile>
#include <QSslSocket>

#include <algorithm>
#include <unistd.h>

namespace {

using Action = NetCommandHandler::Action;

QString endpointText(const NetworkServerConfig::Endpoint &e)
{
    return e.address.protocol() == QAbstractSocket::IPv6Protocol
               ? QStringLiteral("[%1]:%2").arg(e.address.toString()).arg(e.port)
               : QStringLiteral("%1:%2").arg(e.address.toString()).arg(e.port);
}

// Who a connection is, for the developer's trace: the peer's address, or the local user.
QString peerText(const NetSessionState &state)
{
    return state.peerUser ? QStringLiteral("local user %1").arg(*state.peerUser)
                          : state.peerAddress;
}

// Logged in, or a local peer, whose login is who it is: such a connection holds its place
// while it is idle, up to IdleTimeout, and no newcomer takes it.
bool identified(const NetSessionState &state)
{
    return state.loggedIn || state.peerUser;
}

// The request's first word only: the rest of a PASSWORD line is a secret.
QByteArrayView commandWord(QByteArrayView line)
{
    const qsizetype space = line.indexOf(' ');
    return space < 0 ? line : line.first(space);
}

} // namespace

NetworkUpsServer::NetworkUpsServer(NetworkServerConfig config, QObject *parent)
    : QObject(parent), m_handler(std::move(config)), m_caps(m_handler.config().caps()),
      m_stages(m_handler.config().stages), m_throttle(m_handler.config().loginFailureDelay)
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
    // The streams are our children; they must not call back into a half-destroyed server.
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it)
        it.key()->disconnect(this);
    for (auto it = m_closing.cbegin(); it != m_closing.cend(); ++it)
        it.key()->disconnect(this);
    // Now, while the poller they are registered with is still there.
    qDeleteAll(findChildren<NetStream *>(Qt::FindDirectChildrenOnly));
}

void NetworkUpsServer::logProblem(const QString &text, Priority priority)
{
    qWarning("%s", qUtf8Printable(text));
    WriteLog(text, priority);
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
    if (!m_poller.isValid()) {
        logProblem(QStringLiteral("Network server: the system gives no epoll descriptor to "
                                  "watch the connections with; not serving."));
        return false;
    }
    if (config.tlsConfigured() && !loadTls()) {
        config.certificateFile.clear();
        config.keyFile.clear();
        NetCommandHandler handler(config);
        handler.setSnapshot(m_handler.snapshot());
        m_handler = handler;
    }
    for (const NetworkServerConfig::Endpoint &endpoint : config.listen) {
        auto *listener = new NetListener(this);
        if (!listener->listen(endpoint)) {
            logProblem(
                QStringLiteral("Network server: cannot listen on %1 (%2); going on without it.")
                    .arg(endpointText(endpoint), listener->errorString()));
            delete listener;
            continue;
        }
        connect(listener, &NetListener::pending, this,
                [this, listener] { acceptConnections(listener); });
        m_listeners.append(listener);
        qCDebug(lcNet).noquote() << "listening on" << endpointText(listener->endpoint());
    }
    return !m_listeners.isEmpty();
}

QList<NetworkServerConfig::Endpoint> NetworkUpsServer::listening() const
{
    QList<NetworkServerConfig::Endpoint> out;
    for (const NetListener *listener : m_listeners)
        out.append(listener->endpoint());
    return out;
}

void NetworkUpsServer::update(const UpsSnapshot &snapshot)
{
    m_handler.setSnapshot(snapshot);
    applyStages(m_stages.update(snapshot));
}

void NetworkUpsServer::beginShutdown()
{
    applyStages(m_stages.sequenceBegun(), true);
    m_handler.setForcedShutdown(true);
    m_handler.setReadingStopped(true);
}

void NetworkUpsServer::endShutdown()
{
    m_shutdownAsked = false;
    m_handler.setForcedShutdown(false);
    m_handler.setReadingStopped(false);
    applyStages(m_stages.sequenceCalledOff());
}

void NetworkUpsServer::applyStages(const NetworkStages::Changes &changes, bool bySequence)
{
    const NetworkServerConfig &config = m_handler.config();
    for (const int i : changes.forced) {
        const NetworkServerConfig::Stage &stage = m_stages.stage(i);
        m_handler.setStageForced(i, true);
        WriteLog(bySequence ? QStringLiteral("Network stage %1: FSD on %2, the shutdown has begun")
                                  .arg(stage.name, config.stageUpsName(stage))
                            : QStringLiteral("Network stage %1: FSD on %2, %3 s of battery left")
                                  .arg(stage.name, config.stageUpsName(stage))
                                  .arg(stage.secondsLeft),
                 Priority::Warning);
        emit stageForced(stage.name, bySequence);
    }
    for (const int i : changes.cleared) {
        const NetworkServerConfig::Stage &stage = m_stages.stage(i);
        m_handler.setStageForced(i, false);
        WriteLog(QStringLiteral("Network stage %1: FSD cleared on %2, mains is back")
                     .arg(stage.name, config.stageUpsName(stage)));
        emit stageCleared(stage.name);
    }
}

void NetworkUpsServer::acceptConnections(NetListener *listener)
{
    reap();
    // One a turn: the notifier wakes us again while more wait, which is cheaper than the
    // accept4() that would fail at the end of every batch.
    QString peer;
    const int descriptor = listener->accept(&peer);
    if (descriptor < 0)
        return;
    // Accepting waits for the client's first bytes (a silent one is taken after a second
    // anyway): its request is answered without another turn of the loop.
    if (NetStream *stream = admit(descriptor, peer))
        serve(stream);
}

NetStream *NetworkUpsServer::admit(int descriptor, const QString &peer)
{
    const int fromPeer = m_perAddress.value(peer);
    const qsizetype open = m_connections.size();
    // Asked only when few places are left.
    const auto holdsOneWithoutLogin = [this, &peer] {
        return std::any_of(m_connections.cbegin(), m_connections.cend(), [&peer](const auto &c) {
            return c.state.peerAddress == peer && !identified(c.state);
        });
    };
    std::optional<Notice> refused;
    if (fromPeer >= m_caps.perAddress)
        refused = Notice::AddressFull;
    else if (fromPeer > 0 && open >= m_caps.total - m_caps.keptForNew && holdsOneWithoutLogin())
        refused = Notice::KeptForNewAddresses;
    else if (open >= m_caps.total && !makeRoom())
        refused = Notice::ServerFull;
    if (refused) {
        qCDebug(lcNet).noquote().nospace()
            << "connection from " << peer << " refused: "
            << (*refused == Notice::AddressFull           ? "its address holds its share"
                : *refused == Notice::KeptForNewAddresses ? "the places left are for others"
                                                          : "every place is logged in")
            << " (" << open << " open, " << fromPeer << " from it)";
        note(*refused, peer);
        ::close(descriptor);
        return nullptr;
    }
    ++m_perAddress[peer];
    qCDebug(lcNet).noquote().nospace()
        << "connection from " << peer << " accepted (" << m_connections.size() + 1 << " open, "
        << fromPeer + 1 << " from it)";
    auto *stream = new NetStream(descriptor, m_poller, this);
    Connection &c = m_connections[stream];
    c.state.peerAddress = peer;
    c.lastTouch = ++m_touches;
    watch(stream);
    if (!m_idleSweep.isActive())
        m_idleSweep.start();
    return stream;
}

bool NetworkUpsServer::makeRoom()
{
    NetStream *idlest = nullptr;
    quint64 oldest = 0;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        if (identified(it->state) || it.key() == m_serving || it->gone)
            continue;
        if (!idlest || it->lastTouch < oldest) {
            idlest = it.key();
            oldest = it->lastTouch;
        }
    }
    if (!idlest)
        return false;
    const QString peer = m_connections.value(idlest).state.peerAddress;
    qCDebug(lcNet).noquote() << "connection from" << peer
                             << "closed: idle longest without a login, its place is taken";
    note(Notice::MadeRoom, peer);
    close(idlest, false);
    return true;
}

void NetworkUpsServer::note(Notice notice, const QString &address)
{
    if (const auto count = m_notices[std::size_t(notice)].add(address, wallClock().now()))
        logProblem(noticeText(notice, *count, true), Priority::Warning);
}

QString NetworkUpsServer::noticeText(Notice notice, const MinuteTally::Count &count,
                                     bool atOnce) const
{
    const NetworkServerConfig &config = m_handler.config();
    QString why;
    switch (notice) {
    case Notice::AddressFull:
        why = QStringLiteral("its %1 places are taken").arg(m_caps.perAddress);
        break;
    case Notice::KeptForNewAddresses:
        why = QStringLiteral("it holds connections without a login, and the last %1 places "
                             "are kept for others")
                  .arg(m_caps.keptForNew);
        break;
    case Notice::ServerFull:
        why = QStringLiteral("all %1 places are taken by clients logged in").arg(m_caps.total);
        break;
    case Notice::LongLine:
        why = QStringLiteral("a line longer than %1 bytes").arg(MaxLineLength);
        break;
    case Notice::SlowLine:
        why = QStringLiteral("a line not whole %1 s after its first byte")
                  .arg(config.lineTimeout.count());
        break;
    case Notice::IdleWithoutLogin:
        why = QStringLiteral("idle for %1 s without a login").arg(config.idleWithoutLogin.count());
        break;
    case Notice::MadeRoom:
        why = QStringLiteral("idle longest without a login, its place taken by another address");
        break;
    }
    const bool refusal = notice == Notice::AddressFull || notice == Notice::KeptForNewAddresses ||
                         notice == Notice::ServerFull;
    const QString what = refusal ? QStringLiteral("refused") : QStringLiteral("closed");
    const QString from = count.address.isEmpty()     ? QStringLiteral("other addresses")
                         : count.address == u"local" ? QStringLiteral("the local socket")
                                                     : count.address;
    if (atOnce && count.events == 1)
        return QStringLiteral("Network: a connection from %1 %2: %3").arg(from, what, why);
    return QStringLiteral("Network: %1 connection%2 from %3 %4 in the last minute: %5")
        .arg(count.events)
        .arg(count.events == 1 ? QString() : QStringLiteral("s"))
        .arg(from, what, why);
}

bool NetworkUpsServer::serveLocal(qintptr descriptor, const QString &user)
{
    reap();
    NetStream *stream = admit(int(descriptor), QStringLiteral("local"));
    if (!stream)
        return false;
    Connection &c = m_connections[stream];
    c.state.peerUser = user;
    c.state.username = user;
    c.state.password = QString();
    return true;
}

void NetworkUpsServer::watch(NetStream *stream)
{
    connect(stream, &NetStream::readable, this, [this, stream] {
        const InSignal inSignal(m_inSignals);
        serve(stream);
    });
    connect(stream, &NetStream::written, this, [this, stream] {
        const InSignal inSignal(m_inSignals);
        const auto it = m_connections.find(stream);
        if (it == m_connections.end() || stream == m_serving)
            return;
        it->active = true;
        it->lastTouch = ++m_touches;
        if (stream->bytesToWrite() < OutputHighWater / 2)
            serve(stream);
    });
    connect(stream, &NetStream::ended, this, [this, stream] {
        const InSignal inSignal(m_inSignals);
        onEnded(stream);
    });
}

void NetworkUpsServer::discard(NetStream *stream)
{
    stream->abort();
    m_ended.append(stream);
    reap();
}

void NetworkUpsServer::reap()
{
    // Not while a stream's signal is on the stack, the ended one's perhaps (a message box's
    // loop can run inside one). Deleted here rather than with deleteLater, which would wake
    // the loop once more per client.
    if (m_inSignals > 0)
        return;
    const QList<NetStream *> ended = std::exchange(m_ended, {});
    qDeleteAll(ended);
}

void NetworkUpsServer::onEnded(NetStream *stream)
{
    if (m_closing.remove(stream)) {
        discard(stream);
        return;
    }
    const auto it = m_connections.find(stream);
    if (it == m_connections.end())
        return;
    // A stream can report its end while serve() still uses its connection up the stack:
    // serve() removes it when it is done.
    if (stream == m_serving) {
        it->gone = true;
        return;
    }
    qCDebug(lcNet).noquote() << "connection from" << peerText(it->state)
                             << "ended: the client closed it, or it failed";
    remove(stream);
    discard(stream);
}

void NetworkUpsServer::remove(NetStream *stream)
{
    const auto it = m_connections.find(stream);
    if (it == m_connections.end())
        return;
    const int before = loginCount();
    const auto peer = m_perAddress.find(it->state.peerAddress);
    if (peer != m_perAddress.end() && --*peer <= 0)
        m_perAddress.erase(peer);
    if (it->state.loggedIn) {
        it->state.loggedIn = false;
        loginChanged(it->state);
        qCDebug(lcNet).noquote() << peerText(it->state) << "logged out," << loginCount()
                                 << "logged in now";
    }
    m_connections.erase(it);
    // The sweep goes on without connections: stopping and starting it for every short
    // client would cost more than its tick every few seconds.
    loginsMayHaveEnded(before);
}

void NetworkUpsServer::close(NetStream *stream, bool graceful)
{
    remove(stream);
    // Closing the descriptor still sends what the kernel holds; only what waits here needs
    // the stream to stay until it is out.
    if (graceful && stream->closeWhenWritten())
        m_closing.insert(stream, false);
    else
        discard(stream);
}

void NetworkUpsServer::serve(NetStream *stream)
{
    auto it = m_connections.find(stream);
    if (it == m_connections.end() || m_serving || !it->heldUntil.isNull())
        return;
    Connection &c = *it;
    m_serving = stream;
    const bool wasTls = stream->isTls();
    bool open = true;
    bool drained = false;
    bool peerClosed = false;
    qsizetype start = 0;
    int answered = 0;
    // Answers go out in order; while too many wait for the client, its requests wait too.
    while (!c.gone && c.heldUntil.isNull() && stream->bytesToWrite() < OutputHighWater &&
           answered < MaxAnswersAtOnce) {
        const qsizetype end = c.pending.indexOf('\n', start);
        if (end < 0) {
            // A line of the greatest length may wait for its LF behind its CR.
            const qsizetype room = MaxLineLength + (c.pending.endsWith('\r') ? 1 : 0);
            if (c.pending.size() - start > room) {
                open = false;
                break;
            }
            // A short read has taken all there is: the notifier tells when more comes.
            if (drained)
                break;
            c.pending.remove(0, start);
            start = 0;
            const NetStream::Read got = stream->read(c.pending, ReadChunk);
            drained = got != NetStream::Read::More;
            peerClosed = got == NetStream::Read::End;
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
        if (answer(stream, c, line) == Next::Stop)
            break;
    }
    const bool kept = m_connections.contains(stream);
    if (kept && stream->isTls() != wasTls) {
        // The handshake has begun; the TLS socket reports what comes next.
        m_serving = nullptr;
        return;
    }
    bool more = false;
    if (kept && answered > 0) {
        c.lastTouch = ++m_touches;
        c.lineStarted = QDateTime();
    }
    if (kept && open && !c.gone) {
        c.pending.remove(0, start);
        stream->flush();
        // A burst is answered in turns with the other clients: what is still in the kernel
        // wakes the notifier again; what is read already (or held by TLS, which raises no
        // readyRead for it) goes on at the next turn of the loop. What waits for room in the
        // output goes on once it has gone out.
        const bool reading =
            c.heldUntil.isNull() && stream->bytesToWrite() < OutputHighWater && !peerClosed;
        stream->setReading(reading);
        // All the client has sent is read, and it is not a whole line.
        c.unfinished = reading && !c.pending.isEmpty() && stream->bytesAvailable() == 0 &&
                       !c.pending.contains('\n');
        if (stream->bytesToWrite() >= OutputHighWater)
            qCDebug(lcNet).noquote()
                << "requests of" << peerText(c.state) << "held back:" << stream->bytesToWrite()
                << "bytes of answers wait for it to read";
        more = reading && stream->bytesToWrite() < OutputHighWater / 2 &&
               (c.pending.contains('\n') || stream->bytesAvailable() > 0);
    }
    m_serving = nullptr;
    if (more)
        QMetaObject::invokeMethod(
            this, [this, stream] { serve(stream); }, Qt::QueuedConnection);
    if (!kept)
        return;
    if (c.gone) {
        onEnded(stream);
    } else if (!open) {
        qCDebug(lcNet).noquote() << "connection from" << peerText(c.state)
                                 << "closed: a line longer than" << MaxLineLength << "bytes";
        note(Notice::LongLine, c.state.peerAddress);
        close(stream, false);
    } else if (peerClosed) {
        qCDebug(lcNet).noquote()
            << "connection from" << peerText(c.state)
            << "ended by the client, or failed: its answers go out, then it closes";
        // Every complete request it sent is answered: the answers still go out.
        close(stream, true);
    }
}

NetworkUpsServer::Next NetworkUpsServer::answer(NetStream *stream, Connection &connection,
                                                QByteArrayView line)
{
    const int before = loginCount();
    const bool wasLoggedIn = connection.state.loggedIn;
    const bool wasPrimary = connection.state.primary;
    const NetCommandHandler::Outcome out = m_handler.handle(connection.state, line, logins());
    if (connection.state.loggedIn != wasLoggedIn) {
        loginChanged(connection.state);
        qCDebug(lcNet).noquote() << peerText(connection.state) << "logged in as"
                                 << connection.state.username.value_or(QString()) + u','
                                 << loginCount() << "logged in now";
    }
    if (connection.state.primary != wasPrimary)
        qCDebug(lcNet).noquote() << peerText(connection.state) << "is a primary now";
    // Quoted: the word is the client's, whatever bytes it sent.
    if (out.reply.startsWith("ERR "))
        qCDebug(lcNet) << commandWord(line) << "from" << peerText(connection.state)
                       << "refused:" << out.reply.trimmed();
    if (!out.logText.isEmpty())
        WriteLog(out.logText);
    if (out.badCredentials) {
        QString logText;
        const QDateTime now = wallClock().now();
        const QDateTime answerAt = m_throttle.failed(connection.state.peerAddress, now, &logText);
        if (!logText.isEmpty())
            WriteLog(logText, Priority::Warning);
        if (answerAt > now) {
            qCDebug(lcNet).noquote() << "failed login from" << peerText(connection.state)
                                     << "answered in" << now.msecsTo(answerAt) << "ms";
            connection.heldUntil = answerAt;
            connection.heldReply = out.reply;
            armHoldTimer();
            return Next::Go;
        }
    }
    if (!out.reply.isEmpty())
        send(stream, connection, out.reply);

    switch (out.action) {
    case Action::None:
    case Action::ForcedShutdown:
    case Action::InstantCommand:
        carryOut(out);
        break;
    case Action::Close:
        close(stream, true);
        return Next::Stop;
    case Action::StartTls:
        startTls(stream, connection);
        return Next::Stop;
    }
    loginsMayHaveEnded(before);
    return Next::Go;
}

void NetworkUpsServer::send(NetStream *stream, Connection &connection, const QByteArray &bytes)
{
    // A plain stream sends at once; a failed one is ended once serve() is done with it.
    if (!stream->write(bytes))
        connection.gone = true;
}

void NetworkUpsServer::carryOut(const NetCommandHandler::Outcome &out)
{
    if (out.action == Action::ForcedShutdown) {
        m_handler.setForcedShutdown(true);
        // make sure we don't ask for the sequence a second time while it runs
        if (!m_shutdownAsked) {
            m_shutdownAsked = true;
            // Once the connection that asked is served: the sequence it starts must not run
            // inside serve(), which answers nobody else meanwhile.
            QMetaObject::invokeMethod(
                this, [this] { emit forcedShutdownRequested(); }, Qt::QueuedConnection);
        }
    } else if (out.action == Action::InstantCommand) {
        emit instantCommand(out.upsCommand);
    }
}

void NetworkUpsServer::startTls(NetStream *stream, Connection &connection)
{
    // The answer must be out before the handshake starts: all of it is with the kernel, or
    // the connection is dropped.
    if (connection.gone || !stream->startServerEncryption(*m_certificate, *m_key)) {
        qCDebug(lcNet).noquote() << "STARTTLS of" << peerText(connection.state)
                                 << "not begun: the connection failed, or its answer did not go "
                                    "out whole; closed";
        close(stream, false);
        return;
    }
    connection.state.tls = true;
    connection.pending.clear();
    connection.unfinished = false;
    connection.active = true;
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
    QList<NetStream *> due;
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (!it->heldUntil.isNull() && it->heldUntil <= now)
            due.append(it.key());
    }
    for (NetStream *stream : due) {
        const auto it = m_connections.find(stream);
        if (it == m_connections.end())
            continue;
        it->heldUntil = QDateTime();
        send(stream, *it, std::exchange(it->heldReply, QByteArray()));
        it->active = true;
        // What the client sent after the refused request is answered now; serve() also
        // switches its reading back on.
        serve(stream);
    }
    armHoldTimer();
}

void NetworkUpsServer::loginChanged(const NetSessionState &state)
{
    m_logins += state.loggedIn ? 1 : -1;
    m_loginListStale = true;
    if (state.served == 0)
        return;
    // Before the machine reads the stage's status.
    if (state.loggedIn)
        applyStages(m_stages.loggedIn(state.served - 1));
    else
        m_stages.loggedOut(state.served - 1);
}

qint64 NetworkUpsServer::bufferedBytes() const
{
    qint64 n = 0;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it)
        n += it->pending.size() + it.key()->bytesAvailable() + it.key()->bytesToWrite();
    for (auto it = m_closing.cbegin(); it != m_closing.cend(); ++it)
        n += it.key()->bytesToWrite();
    return n;
}

QList<QHostAddress> NetworkUpsServer::loggedInHosts() const
{
    QList<QHostAddress> hosts;
    for (const Connection &c : m_connections) {
        if (c.state.loggedIn && !c.state.peerUser)
            hosts << QHostAddress(c.state.peerAddress);
    }
    return hosts;
}

const NetworkLogins &NetworkUpsServer::logins()
{
    if (m_loginListStale) {
        m_loginListStale = false;
        m_loginList.clear();
        const NetworkServerConfig &config = m_handler.config();
        const QStringList names = config.servedNames();
        for (const Connection &c : std::as_const(m_connections)) {
            if (!c.state.loggedIn)
                continue;
            const int served = c.state.served;
            m_loginList.append({c.state.peerAddress, c.state.username.value_or(QString()),
                                names[served],
                                served == 0 ? QString() : config.stages[served - 1].name, served});
        }
    }
    return m_loginList;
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
        WriteLog(line, Priority::Warning);
    for (std::size_t kind = 0; kind < m_notices.size(); ++kind) {
        for (const MinuteTally::Count &count : m_notices[kind].due(now))
            logProblem(noticeText(Notice(kind), count, false), Priority::Warning);
    }
    const NetworkServerConfig &config = m_handler.config();
    QList<std::pair<NetStream *, std::optional<Notice>>> idle;
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        // Stamped here rather than at every read: the clock is read once per sweep. So a
        // limit is kept to within a sweep's interval, and never cut short.
        if (!it->unfinished)
            it->lineStarted = QDateTime();
        else if (it->lineStarted.isNull())
            it->lineStarted = now;
        const qint64 idleFor = it->lastActive.isNull() ? 0 : it->lastActive.secsTo(now);
        const bool loggedIn = identified(it->state);
        if (it->unfinished && it->lineStarted.secsTo(now) >= config.lineTimeout.count()) {
            qCDebug(lcNet).noquote()
                << "connection from" << peerText(it->state) << "closed: a line not whole"
                << it->lineStarted.secsTo(now) << "s after its first byte was seen";
            idle.append({it.key(), Notice::SlowLine});
        } else if (it->active || it->lastActive.isNull()) {
            it->active = false;
            it->lastActive = now;
        } else if (it->heldUntil.isNull() &&
                   idleFor >= (loggedIn ? IdleTimeout : config.idleWithoutLogin).count()) {
            qCDebug(lcNet).noquote()
                << "connection from" << peerText(it->state) << "closed: idle for" << idleFor
                << "s, without a whole line or reading an answer"
                << (loggedIn ? "" : "and without a login");
            idle.append(
                {it.key(), loggedIn ? std::nullopt : std::optional(Notice::IdleWithoutLogin)});
        }
    }
    for (const auto &[stream, notice] : idle) {
        if (notice)
            note(*notice, m_connections.value(stream).state.peerAddress);
        close(stream, false);
    }
    // What a client that does not read holds back gets a sweep's time to go out.
    QList<NetStream *> stuck;
    for (auto it = m_closing.begin(); it != m_closing.end(); ++it) {
        if (std::exchange(it.value(), true))
            stuck.append(it.key());
    }
    if (!stuck.isEmpty())
        qCDebug(lcNet) << stuck.size()
                       << "closed connection(s) given up: their clients did not read their last "
                          "answers for a sweep";
    for (NetStream *stream : stuck) {
        m_closing.remove(stream);
        discard(stream);
    }
}
