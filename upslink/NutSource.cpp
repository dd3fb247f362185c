/*
 * Follows a UPS through a NUT server over one socket, driven by the socket's signals and by the
 * caller's polls. m_phase says how far the connection has come, and m_pending holds the requests
 * sent, in order, so that a reply belongs to the one at its front. A poll on a closed connection
 * opens it; STARTTLS, the login and LIST VAR follow as the answers arrive, and a complete list
 * goes out as a reading. Trouble ends in drop(), which leaves the phase Closed for the next poll
 * to start from. Handlers check the phase first, since aborting the socket can call them again at
 * once.
 */
#include "upslink/NutSource.h"

#include "common/NetWords.h"
#include "platform/Clock.h"
#include "platform/LocalSocket.h"
#include "records/EventLog.h"
#include "upslink/NutLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslConfiguration>

#include <unistd.h>

namespace {

const QString kOk = QStringLiteral("OK");
// The blank is part of the prefix, so that errorWord() cuts exactly up to the word: "ERR
// ACCESS-DENIED" gives "ACCESS-DENIED".
const QString kErr = QStringLiteral("ERR ");

QString errorWord(const QString &line)
{
    return line.mid(kErr.size()).section(u' ', 0, 0);
}

} // namespace

NutSource::NutSource(UpsSourceConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config))
{
    m_socket.setReadBufferSize(ReadBufferSize);
    m_logoutTimer.setSingleShot(true);
    m_logoutTimer.setInterval(LogoutWait);
    connect(&m_logoutTimer, &QTimer::timeout, this, &NutSource::finishLogout);
    connect(&m_socket, &QSslSocket::connected, this, &NutSource::connected);
    connect(&m_socket, &QSslSocket::encrypted, this, &NutSource::tlsReady);
    connect(&m_socket, &QSslSocket::readyRead, this, &NutSource::readLines);
    connect(&m_socket, &QSslSocket::errorOccurred, this, &NutSource::socketError);
    // The server hanging up is a valid goodbye during a logout. Otherwise it is a loss, which
    // drop() ignores if the phase is Closed already.
    connect(&m_socket, &QSslSocket::disconnected, this, [this] {
        if (m_phase == Phase::LoggingOut)
            finishLogout();
        else
            drop("the server closed the connection");
    });
    connect(&m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
        // Without CertVerify the link is encrypted but the server is not checked, as upsmon does.
        if (!m_config.certVerify) {
            // Has to happen while the signal is being delivered: after the slot returns, the
            // socket decides by what was ignored.
            m_socket.ignoreSslErrors();
            return;
        }
        // Nothing is ignored here, so the handshake fails and socketError() follows, with the
        // refused login and the drop.
        noteProblem(QStringLiteral("NUT server %1: its certificate does not verify (%2)")
                        .arg(m_config.monitorAddress(), errors.value(0).errorString()));
    });
}

NutSource::~NutSource()
{
    // Aborted while the members still exist: those declared after m_socket are destroyed before
    // it, and the disconnected handler uses them.
    m_socket.abort();
}

QString NutSource::instantCommandFor(const UpsCommand &command)
{
    using Kind = UpsCommand::Kind;
    switch (command.kind) {
    case Kind::QuickTest:
        return QStringLiteral("test.battery.start.quick");
    case Kind::DeepTest:
        return QStringLiteral("test.battery.start.deep");
    case Kind::CancelTest:
        return QStringLiteral("test.battery.stop");
    case Kind::BeeperToggle:
        return QStringLiteral("beeper.toggle");
    case Kind::CancelSwitchOff:
        return QStringLiteral("shutdown.stop");
    // The polls are LIST VAR, and the switch-off is the NUT primary's.
    case Kind::StatusQuery:
    case Kind::InformationQuery:
    case Kind::SwitchOff:
        break;
    }
    // send() handles these three kinds before it asks for a name, and takes an empty one as
    // nothing to send.
    return QString();
}

bool NutSource::setPortOpen(bool open)
{
    // The result is true on every path and says nothing of the server: how the connection went
    // comes through loginAnswered.
    if (open == m_open)
        return true;
    m_open = open;
    if (open) {
        connectNow();
    } else if (m_phase == Phase::Ready) {
        // disconnectFromHost() lets the written LOGOUT go out first, where abort() would discard
        // it. The phase is then Closed at once, so that a later disconnection is not taken for a
        // loss.
        sendRequest(Request::Logout, "LOGOUT");
        m_socket.disconnectFromHost();
        m_phase = Phase::Closed;
    } else {
        m_socket.abort();
        m_phase = Phase::Closed;
    }
    return true;
}

bool NutSource::Output(const QByteArray &)
{
    // A connection carries no serial bytes: the commands come as values, through send().
    return false;
}

bool NutSource::send(const UpsCommand &command)
{
    using Kind = UpsCommand::Kind;
    // Tested before m_open, so the switch-off counts as dealt with even while the source is
    // closed.
    if (command.kind == Kind::SwitchOff) {
        leaveSwitchOffToPrimary();
        return true;
    }
    if (!m_open)
        return false;
    // True means that the poll was taken, not that a reading will follow: it may only have started
    // a connection.
    if (command.kind == Kind::StatusQuery) {
        poll();
        return true;
    }
    if (command.kind == Kind::InformationQuery) {
        // Only the answer of a poll that brought variables: after a loss the information
        // stays unknown, as a UPS that does not answer leaves it.
        if (!m_varsFresh || m_listOutstanding)
            return false;
        // After the handler that asked: it runs inside the decoding of a status reading.
        QMetaObject::invokeMethod(
            this, [this] { emit readingArrived(NutVariables::information(m_vars)); },
            Qt::QueuedConnection);
        return true;
    }
    const QString name = instantCommandFor(command);
    if (name.isEmpty() || m_phase != Phase::Ready)
        return false;
    // The reply does not repeat the command, so its name travels in the queue for the log. True
    // here means sent; a refusal arrives later, in handleLine().
    sendRequest(Request::InstCmd, "INSTCMD " + m_config.upsName.toUtf8() + ' ' + name.toUtf8(),
                name);
    return true;
}

void NutSource::leaveSwitchOffToPrimary()
{
    if (!m_switchOffLogged)
        WriteLog(QStringLiteral("UPS switch-off left to the NUT primary of %1")
                     .arg(m_config.monitorName()));
    m_switchOffLogged = true;
}

// The caller's polls are the only clock for a stuck connection; the one timer here serves the
// logout.
void NutSource::poll()
{
    switch (m_phase) {
    case Phase::Closed:
        m_pollOwed = true;
        connectNow();
        return;
    case Phase::Connecting:
    case Phase::StartingTls:
    case Phase::Encrypting:
    case Phase::LoggingIn:
        m_pollOwed = true;
        // An attempt gets one whole poll interval; still not through at the next: start again.
        if (m_pollsDuringAttempt++ == 0)
            return;
        // Traced from a closed connection: poll 1 connects and the count is 0; poll 2 finds 0,
        // makes it 1 and waits; poll 3 finds 1 and connects anew, which sets the count back to 0.
        qCDebug(lcNut) << "no login within a poll: connecting again";
        noteProblem(QStringLiteral("NUT server %1 does not answer").arg(m_config.monitorAddress()));
        connectNow();
        return;
    case Phase::Ready:
        if (m_listOutstanding) {
            qCDebug(lcNut) << "the last LIST VAR has no answer: connecting again";
            // Noted before connectNow(), which clears m_attemptFailed: noted after it, the old
            // connection's trouble would silence the first one of the new.
            noteProblem(
                QStringLiteral("NUT server %1 does not answer").arg(m_config.monitorAddress()));
            // This poll still wants its list, so LIST VAR goes out right after the new login
            // instead of at the next poll.
            m_pollOwed = true;
            connectNow();
            return;
        }
        m_listOutstanding = true;
        sendRequest(Request::ListVar, "LIST VAR " + m_config.upsName.toUtf8());
        return;
    case Phase::LoggingOut:
        return;
    }
}

void NutSource::connectNow()
{
    forgetConnection();
    m_pollsDuringAttempt = 0;
    m_attemptFailed = false;
    m_phase = Phase::Connecting;
    if (!m_config.localSocket.isEmpty()) {
        qCDebug(lcNut).noquote() << "connecting to the local socket" << m_config.localSocket;
        connectLocal();
        return;
    }
    qCDebug(lcNut).noquote() << "connecting to" << m_config.host << m_config.port;
    m_socket.connectToHost(m_config.host, m_config.port);
}

void NutSource::connectLocal()
{
    // Qt's socket carries a local stream socket as it carries a TCP connection. The peer's user
    // is the login: no TLS, no credentials.
    QString error;
    const int fd = connectLocalSocket(m_config.localSocket, true, &error);
    // Once the socket has taken the descriptor it also closes it; one that it turns down is still
    // ours to close.
    if (fd >= 0 && !m_socket.setSocketDescriptor(fd)) {
        error = m_socket.errorString();
        ::close(fd);
    }
    if (!error.isEmpty()) {
        qCDebug(lcNut) << "no connection:" << error;
        noteProblem(QStringLiteral("NUT server %1: %2").arg(m_config.monitorAddress(), error));
        emit loginAnswered(false, error);
        m_phase = Phase::Closed;
        return;
    }
    // Called directly, as connected() would ask for TLS first.
    logIn();
}

// m_pollOwed is left as it is: poll() sets it just before connectNow() comes through here, and
// clearing it would lose the LIST VAR due after the login.
void NutSource::forgetConnection()
{
    // Closed first: the abort says `disconnected` at once, which must not drop a second time.
    m_phase = Phase::Closed;
    m_socket.abort();
    ++m_generation;
    m_pending.clear();
    m_listOutstanding = false;
    // m_vars keeps the old list; this flag is what makes send() refuse the information query until
    // a new list is complete.
    m_varsFresh = false;
    // What a hostile server sent is let go with its connection.
    m_partial = QByteArray();
    m_inList = false;
    m_listing.clear();
    m_settingsListing.clear();
}

// Does not connect again itself: m_open stays as it was, and the next poll finds the phase Closed.
void NutSource::drop(const char *why)
{
    if (m_phase == Phase::Closed)
        return;
    qCDebug(lcNut) << "connection lost:" << why;
    forgetConnection();
}

// NUT replies carry no request number, so the order of the queue is the only match: each line
// written needs its one entry. The line end is added here.
void NutSource::sendRequest(Request request, const QByteArray &line, const QString &detail)
{
    m_pending.push_back({request, detail});
    m_socket.write(line + '\n');
}

void NutSource::connected()
{
    // The TLS library is loaded only once a server offers TLS: a plain server costs none of
    // its memory.
    qCDebug(lcNut) << "connected; asking for TLS";
    m_phase = Phase::StartingTls;
    sendRequest(Request::StartTls, "STARTTLS");
}

void NutSource::tlsReady()
{
    qCDebug(lcNut) << "encrypted" << m_socket.sessionProtocol();
    logIn();
}

void NutSource::logIn()
{
    m_phase = Phase::LoggingIn;
    // The requests go out together, without waiting for each answer. If one is refused the
    // connection is dropped, and the answers to the rest go with it.
    if (!m_config.user.isEmpty()) {
        sendRequest(Request::Username, "USERNAME " + NetWords::quoted(m_config.user));
        sendRequest(Request::Password, "PASSWORD " + NetWords::quoted(m_config.password));
    }
    sendRequest(Request::Login, "LOGIN " + m_config.upsName.toUtf8());
}

void NutSource::readLines()
{
    const auto tooLong = [this] {
        qCDebug(lcNut) << "a line passes" << MaxLineLength << "bytes";
        noteProblem(QStringLiteral("NUT server %1 sends a line longer than %2 KiB")
                        .arg(m_config.monitorAddress())
                        .arg(MaxLineLength / 1024));
        drop("a line too long");
    };
    // All that has come, so the socket holds nothing back; only a line begun stays here.
    const quint64 connection = m_generation;
    // A read may end anywhere: "OK\nVAR" handles "OK" and keeps "VAR" in m_partial, to be put
    // before the next bytes. The views below point into this buffer, so it has to outlive the
    // loop.
    const QByteArray bytes = std::exchange(m_partial, QByteArray()) + m_socket.readAll();
    qsizetype start = 0;
    for (qsizetype end; (end = bytes.indexOf('\n', start)) >= 0;) {
        if (end - start > MaxLineLength) {
            tooLong();
            return;
        }
        QByteArrayView line(bytes.constData() + start, end - start);
        while (line.endsWith('\r'))
            line.chop(1);
        // Counted with its line end and before a '\r' is cut off, so that a list's byte limit
        // measures what really came in.
        const qsizetype size = end + 1 - start;
        start = end + 1;
        handleLine(QString::fromUtf8(line), size);
        // Dropped or connected anew by what the line set off: the rest was the old connection's.
        if (m_generation != connection)
            return;
    }
    // The unfinished rest is measured too; otherwise a line that never ends would let m_partial
    // grow without limit.
    if (bytes.size() - start > MaxLineLength) {
        tooLong();
        return;
    }
    m_partial = bytes.mid(start);
}

void NutSource::handleLine(const QString &line, qsizetype bytes)
{
    if (m_pending.empty())
        return; // nothing asked: a stray line
    // A copy, because the entry is popped below and still needed after that.
    const Pending front = m_pending.front();
    if ((front.request == Request::ListVar || front.request == Request::ListSetting) && m_inList) {
        listLine(line, bytes);
        return;
    }
    const bool ok = line.startsWith(kOk);
    const QString word = line.startsWith(kErr) ? errorWord(line) : line;
    // Popped before the cases run, as they may queue new requests. A BEGIN line puts its entry
    // back at the front, so that the block's lines keep finding it until END.
    m_pending.pop_front();

    switch (front.request) {
    case Request::StartTls:
        if (ok && !QSslSocket::supportsSsl()) {
            // No falling back to plain text here: after its OK the server expects a TLS handshake.
            loginRefused(QStringLiteral("the server offers TLS, which this machine lacks"));
        } else if (ok) {
            m_phase = Phase::Encrypting;
            QSslConfiguration tls = m_socket.sslConfiguration();
            if (m_config.certVerify) {
                tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
                if (!m_config.certPath.isEmpty()) {
                    const QFileInfo path(m_config.certPath);
                    const QString pattern =
                        path.isDir() ? QDir(m_config.certPath).filePath(QStringLiteral("*"))
                                     : m_config.certPath;
                    tls.setCaCertificates(QSslCertificate::fromPath(
                        pattern, QSsl::Pem, QSslCertificate::PatternSyntax::Wildcard));
                }
            } else {
                tls.setPeerVerifyMode(QSslSocket::VerifyNone);
            }
            // The configuration must be in place before the handshake starts. That runs on after
            // the return, and tlsReady() continues from it.
            m_socket.setSslConfiguration(tls);
            m_socket.startClientEncryption();
        } else if (m_config.certVerify) {
            // With certVerify, a server without TLS ends here, before the user name and password
            // are written.
            loginRefused(QStringLiteral("the server offers no TLS (%1)").arg(word));
        } else {
            qCDebug(lcNut).noquote() << "no TLS offered:" << word << "- logging in unencrypted";
            logIn();
        }
        return;
    case Request::Username:
    case Request::Password:
    case Request::Login:
        if (!ok) {
            loginRefused(word);
            return;
        }
        // The OKs to USERNAME and PASSWORD change nothing; LOGIN's alone makes the connection
        // Ready. The phase is set before the signal, so a slot already sees loggedIn() as true.
        if (front.request == Request::Login) {
            qCDebug(lcNut) << "login accepted";
            m_phase = Phase::Ready;
            emit loginAnswered(true, QStringLiteral("secondary"));
            // The service on this machine: what it runs on, for the settings dialog.
            if (!m_config.localSocket.isEmpty())
                sendRequest(Request::ListSetting, "LIST SETTING " + m_config.upsName.toUtf8());
            if (m_pollOwed) {
                m_pollOwed = false;
                m_listOutstanding = true;
                sendRequest(Request::ListVar, "LIST VAR " + m_config.upsName.toUtf8());
            }
        }
        return;
    case Request::ListVar:
        if (line.startsWith(QLatin1String("BEGIN LIST VAR"))) {
            m_pending.push_front(front); // the block goes on
            m_inList = true;
            m_listLines = 0;
            m_listBytes = 0;
            m_listing.clear();
            return;
        }
        // DATA-STALE, DRIVER-NOT-CONNECTED and the like: a poll without a reading, from a
        // server that answers.
        qCDebug(lcNut) << "LIST VAR answered" << line;
        // Cleared on an error as well, so that the next poll asks again on this connection instead
        // of taking it for dead.
        m_listOutstanding = false;
        m_varsFresh = false;
        noteAnswered();
        return;
    case Request::ListSetting:
        // An error: a server that has no settings to show.
        if (line.startsWith(QLatin1String("BEGIN LIST SETTING"))) {
            m_pending.push_front(front);
            m_inList = true;
            m_listLines = 0;
            m_listBytes = 0;
            m_settingsListing.clear();
        }
        return;
    case Request::InstCmd:
        if (ok) {
            // An accepted command clears its mark, so a later refusal of the same command is
            // logged again.
            m_refusalsLogged.remove(front.detail);
        } else if (!m_refusalsLogged.contains(front.detail)) {
            m_refusalsLogged.insert(front.detail);
            WriteLog(QStringLiteral("NUT server refused %1: %2").arg(front.detail, word),
                     Priority::Warning);
        }
        return;
    case Request::Logout:
        finishLogout();
        return;
    }
}

void NutSource::listLine(const QString &line, qsizetype bytes)
{
    const bool settings = m_pending.front().request == Request::ListSetting;
    if (line.startsWith(settings ? QLatin1String("END LIST SETTING")
                                 : QLatin1String("END LIST VAR"))) {
        // Popped and m_inList cleared before the signals go out, so that a slot which sends a
        // request finds the queue in order.
        m_pending.pop_front();
        m_inList = false;
        if (!settings)
            listEnded();
        else if (const auto served = ServedSettings::fromVariables(m_settingsListing))
            emit servedSettingsArrived(*served);
        m_settingsListing.clear();
        return;
    }
    // Every line counts, a well-formed one or not: a list that does not end is no answer.
    m_listBytes += bytes;
    if (++m_listLines > MaxListVariables || m_listBytes > MaxListBytes) {
        qCDebug(lcNut) << "a list passes its bounds at line" << m_listLines << "and" << m_listBytes
                       << "bytes";
        noteProblem(QStringLiteral("NUT server %1 sends a list of more than %2 variables or "
                                   "%3 KiB")
                        .arg(m_config.monitorAddress())
                        .arg(MaxListVariables)
                        .arg(MaxListBytes / 1024));
        drop("a list too long");
        return;
    }
    // `VAR ups name "value"` (SETTING in the settings' list), the value with the protocol's
    // escapes undone.
    const std::optional<QStringList> words = NetWords::split(line.toUtf8());
    // `VAR myups battery.charge "96"` splits into four words, with the name at 2 and the value at
    // 3. A line of another shape is skipped without ending the list.
    if (!words || words->size() != 4 ||
        words->at(0) != (settings ? QLatin1String("SETTING") : QLatin1String("VAR")))
        return;
    if (settings)
        m_settingsListing.append({words->at(2), words->at(3)});
    else
        m_listing.insert(words->at(2), words->at(3));
}

void NutSource::listEnded()
{
    // Both flags and m_vars are settled before the status reading goes out, because its handler
    // may ask for the information at once. The swap takes the list whole, so m_vars does not hold
    // half of one.
    m_listOutstanding = false;
    m_vars = std::exchange(m_listing, {});
    m_varsFresh = true;
    noteAnswered();
    emit readingArrived(NutVariables::status(m_vars));
    if (NutVariables::forcedShutdown(m_vars) && !m_forcedShutdownAnnounced) {
        // Not reset on a new connection, so an FSD that stands through many lists is announced
        // once in this object's life.
        m_forcedShutdownAnnounced = true;
        emit forcedShutdownRequested();
    }
}

void NutSource::loginRefused(const QString &why)
{
    qCDebug(lcNut) << "login refused:" << why;
    noteProblem(QStringLiteral("NUT login to %1 as %2 refused: %3")
                    .arg(m_config.monitorAddress(),
                         m_config.user.isEmpty() ? QStringLiteral("(no user)") : m_config.user,
                         why));
    emit loginAnswered(false, why);
    drop("the login was refused");
}

void NutSource::socketError()
{
    if (m_phase == Phase::LoggingOut) {
        finishLogout();
        return;
    }
    if (m_phase == Phase::Closed)
        return;
    // Read before drop(), which aborts the socket and may lose the text.
    const QString error = m_socket.errorString();
    qCDebug(lcNut) << "socket error:" << error;
    noteProblem(QStringLiteral("NUT server %1: %2").arg(m_config.monitorAddress(), error));
    // Once Ready, the login has had its answer; a loss then shows only as readings that stay away.
    if (m_phase != Phase::Ready)
        emit loginAnswered(false, error);
    drop("a socket error");
}

void NutSource::noteProblem(const QString &text)
{
    // A connection's first trouble is what fails; what follows on it (the handshake's failure
    // after a certificate that does not verify) is its consequence.
    if (m_attemptFailed)
        return;
    m_attemptFailed = true;
    noteState(text);
}

// Reached by an answer to LIST VAR, even an error, and not by the login alone.
void NutSource::noteAnswered()
{
    noteState(QString());
}

void NutSource::noteState(const QString &problem)
{
    const QString recovered =
        QStringLiteral("NUT server %1 answers again: logged in as %2")
            .arg(m_config.monitorAddress(),
                 m_config.user.isEmpty() ? QStringLiteral("(no user)") : m_config.user);
    const std::optional<ChangeNotice::Line> line = m_notice.note(problem, recovered);
    if (!line) {
        qCDebug(lcNut) << "not logged (logged already, or within the quiet minute):"
                       << (problem.isEmpty() ? QStringLiteral("answers again") : problem);
        return;
    }
    if (m_logging)
        WriteLog(line->text, line->priority);
}

void NutSource::logout(std::function<void()> next)
{
    // Makes send() refuse further polls, which would otherwise connect again after the logout.
    m_open = false;
    if (m_phase != Phase::Ready) {
        // With no login there is no goodbye to wait for, so `next` runs before this function
        // returns.
        drop("logged out");
        next();
        return;
    }
    m_afterLogout = std::move(next);
    m_phase = Phase::LoggingOut;
    // Answers still owed are given up: with Logout alone in the queue, the next line ends the
    // wait, whatever it says.
    m_pending.clear();
    m_pending.push_back({Request::Logout, QString()});
    m_socket.write("LOGOUT\n");
    m_logoutTimer.start();
}

void NutSource::finishLogout()
{
    m_logoutTimer.stop();
    m_socket.abort();
    m_pending.clear();
    m_phase = Phase::Closed;
    // Emptied before the call, so that `next` runs once. The abort above can raise disconnected
    // while the phase is still LoggingOut and enter this function again; the inner run then takes
    // `next`, and the outer one finds nothing.
    if (auto next = std::exchange(m_afterLogout, nullptr))
        next();
}
