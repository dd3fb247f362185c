/*
 * Serves the last state it was handed over HTTP or HTTPS and passes permitted UPS commands on as a
 * signal. start() opens one listener per endpoint, each asking the shared connection limits before
 * a socket is made and registering the socket when the base class fetches it. Requests then arrive
 * in handleRequest(), which answers the read-only paths itself and leaves commands to
 * answerCommand(). setState() only stores the state and marks the cached texts as due; the next
 * request for one renders it. The server never carries out a command itself: whoever is connected
 * to commandRequested does.
 */
#include "integrations/HttpStatusServer.h"

#include "integrations/HttpCommandAccess.h"
#include "integrations/IntegrationsLog.h"
#include "integrations/PrometheusMetrics.h"
#include "integrations/StatusJson.h"
#include "integrations/StatusPage.h"
#include "netserver/NetCommandHandler.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrlQuery>

#include <optional>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using Status = QHttpServerResponder::StatusCode;
using Method = QHttpServerRequest::Method;

const QByteArray kCommandPath = QByteArrayLiteral("/api/v1/command/");
const QByteArray kJson = QByteArrayLiteral("application/json");

// The commands the server takes, by their network tools' names.
std::optional<UpsCommand> commandNamed(const QString &name)
{
    using Kind = UpsCommand::Kind;
    // An allow-list by kind: a command in the network tools' table that is of another kind, or has
    // no UPS command behind it, is answered as unknown. A command added to that table therefore
    // does not become reachable over HTTP until its kind is added here.
    for (const NetCommandHandler::InstantCommandInfo &c : NetCommandHandler::instantCommands()) {
        if (c.name != name || !c.upsCommand)
            continue;
        const Kind kind = c.upsCommand->kind;
        if (kind == Kind::QuickTest || kind == Kind::CancelTest || kind == Kind::BeeperToggle)
            return c.upsCommand;
    }
    return std::nullopt;
}

// Built through QJsonDocument so that quotes or backslashes in the text are escaped.
QByteArray errorBody(const QByteArray &text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), QString::fromUtf8(text)}})
               .toJson(QJsonDocument::Compact) +
           '\n';
}

// The server's listener, TLS or not, with the connection limits in front of the HTTP server.
template <class Base> class LimitedListener : public Base
{
public:
    LimitedListener(HttpConnectionLimits &limits, QObject *parent) : Base(parent), m_limits(limits)
    {
    }

    // Registers the socket before the HTTP server sees it. Base returns null when no connection is
    // waiting, and that is passed on.
    QTcpSocket *nextPendingConnection() override
    {
        QTcpSocket *socket = Base::nextPendingConnection();
        if (socket)
            m_limits.adopt(socket);
        return socket;
    }

protected:
    // Works on the bare descriptor, so a refused connection costs neither a socket object nor,
    // with QSslServer as Base, a TLS handshake. Qt has not taken the descriptor over at that
    // point, which is why it must be closed here; once Base::incomingConnection() has it, it must
    // not be.
    void incomingConnection(qintptr handle) override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        // The address has to come from the system, as there is no QTcpSocket to ask yet; if
        // getpeername() fails, the peer is a null address.
        const QHostAddress peer =
            ::getpeername(int(handle), reinterpret_cast<sockaddr *>(&address), &length) == 0
                ? QHostAddress(reinterpret_cast<const sockaddr *>(&address))
                : QHostAddress();
        if (!m_limits.admits(peer)) {
            ::close(int(handle));
            return;
        }
        Base::incomingConnection(handle);
    }

private:
    HttpConnectionLimits &m_limits;
};

// Only a file that cannot be opened is an error here. An empty or unsuitable one gives bytes that
// start() rejects when it parses them.
bool readPem(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    return true;
}

} // namespace

HttpStatusServer::HttpStatusServer(HttpConfig config, QObject *parent)
    : QAbstractHttpServer(parent), m_config(std::move(config))
{
    connect(&m_limits, &HttpConnectionLimits::connectionRefused, this,
            &HttpStatusServer::connectionRefused);
}

// The error pointer is written without a check, so it must not be null. A certificate problem
// returns before any listener is opened, so a server set up for HTTPS does not fall back to plain
// HTTP. A listening problem is different: the remaining endpoints are still tried and served, and
// false then means that at least one failed.
bool HttpStatusServer::start(QString *error)
{
    QStringList failures;
    if (m_config.tlsConfigured()) {
        QByteArray certificate;
        QByteArray key;
        QString problem;
        if (!readPem(m_config.certificateFile, &certificate, &problem) ||
            !readPem(m_config.keyFile, &key, &problem)) {
            *error = QStringLiteral("HTTPS cannot start: %1; nothing is served.").arg(problem);
            return false;
        }
        const QSslCertificate cert(certificate, QSsl::Pem);
        // QSslKey must be told the algorithm and is null when the data does not fit it, so RSA is
        // tried first and then EC.
        QSslKey privateKey(key, QSsl::Rsa, QSsl::Pem);
        if (privateKey.isNull())
            privateKey = QSslKey(key, QSsl::Ec, QSsl::Pem);
        if (cert.isNull() || privateKey.isNull()) {
            *error = QStringLiteral("HTTPS cannot start: %1 or %2 is not a PEM certificate and "
                                    "key; nothing is served.")
                         .arg(m_config.certificateFile, m_config.keyFile);
            return false;
        }
        m_tls = QSslConfiguration::defaultConfiguration();
        m_tls->setLocalCertificate(cert);
        m_tls->setPrivateKey(privateKey);
    }
    m_ports.clear();
    for (const HttpConfig::Endpoint &endpoint : m_config.listen) {
        QTcpServer *listener = nullptr;
        if (m_tls) {
            auto *tls = new LimitedListener<QSslServer>(m_limits, this);
            tls->setSslConfiguration(*m_tls);
            listener = tls;
        } else {
            listener = new LimitedListener<QTcpServer>(m_limits, this);
        }
        quint16 port = 0;
        // The listener must be listening before bind() hands it to the HTTP server. serverPort()
        // gives the port really in use, which differs from the configured one if that is 0.
        if (listener->listen(endpoint.address, endpoint.port)) {
            port = listener->serverPort();
            bind(listener);
        } else {
            // As a child of this object, a listener that failed would otherwise stay until the
            // server is destroyed.
            delete listener;
        }
        // Appended for failures too, so that an index in m_ports matches the index in
        // m_config.listen.
        m_ports.append(port);
        if (port == 0)
            failures.append(
                QStringLiteral("%1:%2").arg(endpoint.address.toString()).arg(endpoint.port));
    }
    if (failures.isEmpty())
        return true;
    *error = QStringLiteral("The HTTP server cannot listen on %1 (in use, or not an address of "
                            "this machine).")
                 .arg(failures.join(QStringLiteral(", ")));
    return false;
}

// Cheap enough for frequent changes: ten changes between two requests cost ten copies and one
// rendering.
void HttpStatusServer::setState(const IntegrationState &state)
{
    m_state = state;
    m_metricsDue = true;
    m_jsonDue = true;
}

// Returns a reference to the cached text, which a later rendering overwrites. The flag starts out
// true, so a request that comes before the first setState() is answered from a default state.
const QByteArray &HttpStatusServer::metrics()
{
    if (m_metricsDue) {
        PrometheusMetrics::render(m_state, m_metrics);
        m_metricsDue = false;
    }
    return m_metrics;
}

const QByteArray &HttpStatusServer::statusJson()
{
    if (m_jsonDue) {
        m_json = QJsonDocument(StatusJson::object(m_state)).toJson(QJsonDocument::Compact) + '\n';
        m_jsonDue = false;
    }
    return m_json;
}

// Checks go from path to method, so an unknown path is 404 whatever the method, and a known one
// with the wrong method is 405 with the Allow header that status calls for. It returns true on
// each path, since each has written an answer.
bool HttpStatusServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    const QString path = request.url().path();
    const Method method = request.method();
    qCDebug(lcIntegrations) << "HTTP" << method << path << "from" << socket->peerAddress();

    if (path.startsWith(QLatin1String(kCommandPath))) {
        // What follows the prefix is the name: /api/v1/command/beeper.toggle gives beeper.toggle.
        // A bare prefix gives an empty name, which goes through the same checks.
        const QString name = path.mid(kCommandPath.size());
        if (method != Method::Post)
            responder.write(errorBody("use POST"), {{"Content-Type", kJson}, {"Allow", "POST"}},
                            Status::MethodNotAllowed);
        else
            answerCommand(name, request, socket, responder);
        return true;
    }
    const bool known = path == QLatin1String("/") || path == QLatin1String("/metrics") ||
                       path == QLatin1String("/api/v1/status");
    if (!known) {
        responder.write(errorBody("no such page"), kJson, Status::NotFound);
        return true;
    }
    if (method == Method::Head) {
        // No body: the client would read it as the start of the next answer.
        responder.write({{"Allow", "GET"}}, Status::MethodNotAllowed);
        return true;
    }
    if (method != Method::Get) {
        responder.write(errorBody("use GET"), {{"Content-Type", kJson}, {"Allow", "GET"}},
                        Status::MethodNotAllowed);
        return true;
    }
    if (path == QLatin1String("/metrics")) {
        responder.write(metrics(), PrometheusMetrics::ContentType);
    } else if (path == QLatin1String("/api/v1/status")) {
        responder.write(statusJson(), {{"Content-Type", kJson}, {"Cache-Control", "no-store"}});
    } else {
        const StatusPage::Language language =
            StatusPage::choose(QUrlQuery(request.url()).queryItemValue(QStringLiteral("lang")),
                               request.value("Accept-Language"));
        // Drawn anew for each request rather than cached, as it depends on the language as well as
        // the state. Vary tells caches about that dependence, and form-action 'self' lets the
        // page's forms post to this server and nowhere else.
        responder.write(StatusPage::html(m_state, language, m_config.commandsEnabled()),
                        {{"Content-Type", "text/html; charset=utf-8"},
                         {"Content-Language", StatusPage::languageTag(language)},
                         {"Vary", "Accept-Language"},
                         {"Cache-Control", "no-store"},
                         // Nothing from elsewhere, and no script at all.
                         {"Content-Security-Policy",
                          "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
                          "frame-ancestors 'none'"},
                         {"X-Content-Type-Options", "nosniff"}});
    }
    return true;
}

// Access is decided before the name is looked up, so a client without the right to send commands
// gets 401 or 403 and does not learn whether the name exists.
void HttpStatusServer::answerCommand(const QString &name, const QHttpServerRequest &request,
                                     QTcpSocket *socket, QHttpServerResponder &responder)
{
    // Null on a plain connection, which then counts as unencrypted; on a TLS one isEncrypted() is
    // true only once the handshake is done.
    const auto *tls = qobject_cast<QSslSocket *>(socket);
    const HttpCommandAccess::Request access{tls && tls->isEncrypted(), socket->peerAddress(),
                                            request.value("Authorization"), request.value("Origin"),
                                            request.value("Host")};
    const HttpCommandAccess::Verdict verdict = HttpCommandAccess::decide(m_config, access);
    const QByteArray reason = HttpCommandAccess::reason(verdict);
    // There is no default case, so a compiler can warn when a new Verdict is not handled; such a
    // value would otherwise fall through to the command.
    switch (verdict) {
    case HttpCommandAccess::Verdict::Allowed:
        break;
    case HttpCommandAccess::Verdict::BadCredentials:
        qCWarning(lcIntegrations) << "HTTP command refused:" << reason << "from"
                                  << socket->peerAddress();
        // The WWW-Authenticate header is what makes a browser ask for the user and password and
        // send the request again.
        responder.write(
            errorBody(reason),
            {{"Content-Type", kJson},
             {"WWW-Authenticate", "Basic realm=\"Kestrel Monitor\", charset=\"UTF-8\""}},
            Status::Unauthorized);
        return;
    case HttpCommandAccess::Verdict::CommandsOff:
    case HttpCommandAccess::Verdict::NeedsTlsOrLoopback:
    case HttpCommandAccess::Verdict::OtherSite:
        responder.write(errorBody(reason), kJson, Status::Forbidden);
        return;
    }
    const std::optional<UpsCommand> command = commandNamed(name);
    if (!command) {
        responder.write(errorBody("no such command; there are test.battery.start.quick, "
                                  "test.battery.stop and beeper.toggle"),
                        kJson, Status::NotFound);
        return;
    }
    emit commandRequested(*command, m_config.user + u'@' + socket->peerAddress().toString());
    // A form of the status page goes back to the page; anyone else is told what was done.
    if (request.value("Accept").contains("text/html")) {
        const QString lang = QUrlQuery(request.url()).queryItemValue(QStringLiteral("lang"));
        // 303 makes the browser fetch the page with GET, so reloading it does not send the command
        // a second time. The language chosen in the query is kept: lang=zh leads to /?lang=zh.
        responder.write(
            {{"Location", lang.isEmpty() ? QByteArray("/") : "/?lang=" + lang.toUtf8()}},
            Status::SeeOther);
        return;
    }
    // 202 says that the command was passed on, not that the UPS has carried it out.
    responder.write(QJsonDocument(QJsonObject{{QStringLiteral("accepted"), name}})
                            .toJson(QJsonDocument::Compact) +
                        '\n',
                    kJson, Status::Accepted);
}

// Gives the same answer as handleRequest() does for an unknown path, for a request the base class
// finds unhandled.
void HttpStatusServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(errorBody("no such page"), kJson, Status::NotFound);
}
