// The NUT client against a server that sends arbitrary bytes, in pieces of any size, while the
// link polls, asks for the information, sends an instant command, closes and opens again: nothing
// may crash or hang; the client sends only a secondary's requests, a few for each thing it was
// asked to do and never more for what the server says; every reading and every set of served
// settings comes from a list the server ended, with values that are numbers; and a line without
// end longer than the client allows ends the connection.
//
// Input: a byte (bit 0: over TCP, with user and password, else on a local socket; bit 1: the
// server's certificate must verify; bit 2: a line without end follows the bytes; bit 3: the
// server answers, each part of the bytes up to a NUL once the client has sent another request),
// then what the server sends.
#include "support/FuzzCheck.h"
#include "support/FuzzScratch.h"

#include "common/ProgramFolder.h"
#include "common/UpsCommand.h"
#include "config/ServedSettings.h"
#include "platform/LocalSocket.h"
#include "upslink/NutSource.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The requests a NUT secondary sends; FSD, PRIMARY, SET and the like are a primary's.
bool secondaryRequest(const QByteArray &line, bool tcp)
{
    for (const char *request : {"LOGIN ", "LIST VAR ", "INSTCMD "}) {
        if (line.startsWith(request))
            return true;
    }
    if (line == "LOGOUT")
        return true;
    if (tcp)
        return line == "STARTTLS" || line.startsWith("USERNAME ") || line.startsWith("PASSWORD ");
    // A local peer is logged in as its user, and may ask for the settings.
    return line.startsWith("LIST SETTING ");
}

// The login's requests: STARTTLS, USERNAME, PASSWORD, LOGIN, then LIST SETTING and LIST VAR.
constexpr int LoginRequests = 6;
// Turns of the loop the client may take to drop a line without end.
constexpr int MostTurnsToDrop = 2000;

// The server's end of the client's current connection.
class Server
{
public:
    Server(int listener, bool tcp) : m_listener(listener), m_tcp(tcp) {}
    ~Server() { closeConnection(); }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // The link asked for something that may send a request.
    void asked() { ++m_asked; }

    // A turn of the client's loop; a new connection replaces the last, what the client sent is
    // checked.
    void turn()
    {
        QCoreApplication::processEvents();
        for (;;) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                break;
            closeConnection();
            m_fd = fd;
            ++connections;
            // Each piece goes out at once, not held back for the client's acknowledgement.
            const int on = 1;
            if (m_tcp)
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        readRequests();
    }

    bool connected() const { return m_fd >= 0 && !m_closedByClient; }
    // Sends what the client takes, turn by turn; false once it is gone.
    bool send(QByteArrayView bytes)
    {
        while (!bytes.isEmpty() && connected()) {
            const ssize_t n = ::send(m_fd, bytes.data(), std::size_t(bytes.size()), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                m_closedByClient = true;
            if (n > 0)
                bytes = bytes.sliced(n);
            turn();
        }
        return connected();
    }

    int connections = 0;
    int requests = 0; // over every connection

private:
    void closeConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_closedByClient = false;
        m_requests.clear();
        m_requestCount = 0;
        m_encrypted = false;
        m_asked = 0;
    }

    void readRequests()
    {
        char buffer[4096];
        while (m_fd >= 0 && !m_closedByClient) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                m_closedByClient = true;
            if (n <= 0)
                break;
            m_requests.append(buffer, n);
        }
        // After STARTTLS was accepted the client speaks TLS: its records are not lines.
        if (m_tcp && m_requests.startsWith('\x16'))
            m_encrypted = true;
        for (qsizetype end; !m_encrypted && (end = m_requests.indexOf('\n')) >= 0;) {
            const QByteArray line = m_requests.left(end);
            m_requests.remove(0, end + 1);
            fuzzRequire(secondaryRequest(line, m_tcp));
            ++m_requestCount;
            ++requests;
        }
        fuzzRequire(m_requestCount <= LoginRequests + m_asked);
    }

    int m_listener;
    bool m_tcp;
    int m_fd = -1;
    bool m_closedByClient = false;
    QByteArray m_requests;
    int m_requestCount = 0;
    bool m_encrypted = false;
    int m_asked = 0; // since this connection was taken
};

int g_localListener = -1;
int g_tcpListener = -1;
quint16 g_tcpPort = 0;
QString g_localPath;

int listenTcp(quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    fuzzRequire(fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) == 0 &&
                ::listen(fd, 64) == 0 &&
                ::getsockname(fd, reinterpret_cast<sockaddr *>(&at), &length) == 0);
    *port = ntohs(at.sin_port);
    return fd;
}

UpsSourceConfig configFor(uint8_t flags)
{
    if (!(flags & 1))
        return UpsSourceConfig::forLocalSocket(QStringLiteral("ups"), g_localPath);
    UpsSourceConfig c;
    c.upsName = QStringLiteral("ups");
    c.host = QStringLiteral("127.0.0.1");
    c.port = g_tcpPort;
    c.user = QStringLiteral("me");
    c.password = QStringLiteral("p\"w");
    c.certVerify = flags & 2;
    return c;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    setProgramFolder(fuzzScratchFolder());
    g_localPath = fuzzScratchFolder() + QStringLiteral("/nut.socket");
    QString error;
    g_localListener = listenLocalSocket(g_localPath, &error);
    fuzzRequire(g_localListener >= 0);
    g_tcpListener = listenTcp(&g_tcpPort);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const bool tcp = flags & 1;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    FuzzSteps steps(fuzzSeed(input));

    Server server(tcp ? g_tcpListener : g_localListener, tcp);
    // What the server ended and what the link asked for: the most the client may make of it.
    const qsizetype listsEnded = input.count("END LIST VAR");
    const qsizetype settingsEnded = input.count("END LIST SETTING");
    int informationAsked = 0;
    int statusReadings = 0;
    int informationReadings = 0;
    int settingsServed = 0;
    int forcedShutdowns = 0;
    int logins = 0;
    {
        NutSource source(configFor(flags));
        source.setLogging(false);
        QObject::connect(&source, &NutSource::readingArrived, [&](const UpsReading &reading) {
            for (const auto &value : reading.values)
                fuzzRequire(!value || std::isfinite(*value));
            ++(reading.kind == UpsReading::Kind::Information ? informationReadings
                                                             : statusReadings);
        });
        QObject::connect(
            &source, &NutSource::servedSettingsArrived, [&](const ServedSettings &served) {
                fuzzRequire(ServedSettings::fromVariables(served.variables()) == served);
                ++settingsServed;
            });
        QObject::connect(&source, &NutSource::forcedShutdownRequested, [&] { ++forcedShutdowns; });
        QObject::connect(&source, &NutSource::loginAnswered,
                         [&](bool accepted, const QString &) { logins += accepted; });
        source.setPortOpen(true);
        for (int i = 0; i < 100 && !server.connected(); ++i)
            server.turn();
        fuzzRequire(server.connected());

        enum class Step
        {
            None,
            Poll,
            Information,
            InstantCommand,
            Reopen,
            Logout
        };
        const auto take = [&](Step step) {
            if (step != Step::None)
                server.asked();
            switch (step) {
            case Step::None:
                break;
            case Step::Poll:
                source.send(UpsCommand::of(UpsCommand::Kind::StatusQuery));
                break;
            case Step::Information:
                informationAsked += source.send(UpsCommand::of(UpsCommand::Kind::InformationQuery));
                break;
            case Step::InstantCommand:
                source.send(UpsCommand::of(UpsCommand::Kind::QuickTest));
                break;
            case Step::Reopen:
                source.setPortOpen(false);
                source.setPortOpen(true);
                break;
            case Step::Logout:
                source.logout([] {});
                break;
            }
        };
        // Now and then, at any byte, against a server that talks regardless.
        const auto anyTime = [](uint32_t r) {
            constexpr Step some[8] = {Step::Poll,   Step::Poll,        Step::Poll,
                                      Step::Poll,   Step::Information, Step::InstantCommand,
                                      Step::Reopen, Step::Logout};
            const uint32_t n = r % 64;
            return n < 8 ? some[n] : Step::None;
        };
        // Mostly polls, against a server that answers each request at once: long before the
        // next poll, as a poll interval is.
        const auto betweenAnswers = [](uint32_t r) {
            const uint32_t n = r % 32;
            return n < 20   ? Step::Poll
                   : n < 24 ? Step::Information
                   : n < 26 ? Step::InstantCommand
                   : n < 27 ? Step::Reopen
                   : n < 28 ? Step::Logout
                            : Step::None;
        };

        // The link polls as soon as it has opened the line.
        take(Step::Poll);
        const bool answering = flags & 8;
        int answered = 0;
        for (const QByteArray &part : answering ? input.split('\0') : QByteArrayList{input}) {
            // Each part answers the next request; the link acts once all are answered.
            if (answering && server.requests <= answered && source.loggedIn())
                take(betweenAnswers(steps.next() >> 8));
            for (int i = 0; answering && i < 50 && server.requests <= answered; ++i)
                server.turn();
            ++answered;
            for (qsizetype at = 0; at < part.size();) {
                const uint32_t r = steps.next();
                if (!answering)
                    take(anyTime(r >> 8));
                const qsizetype piece = 1 + qsizetype(r % 64);
                server.send(part.mid(at, piece));
                at += piece;
                server.turn();
            }
        }

        if ((flags & 4) && server.connected()) {
            const QByteArray chunk(4096, 'x');
            for (qsizetype sent = 0; sent <= NutSource::MaxLineLength && server.connected();
                 sent += chunk.size())
                server.send(chunk);
            for (int i = 0; i < MostTurnsToDrop && server.connected(); ++i)
                server.turn();
            fuzzRequire(!server.connected());
        }
        // Whatever is still queued (the information) is delivered before the source goes.
        QCoreApplication::processEvents();
    }
    fuzzRequire(statusReadings <= listsEnded && informationReadings <= informationAsked);
    fuzzRequire(settingsServed <= settingsEnded && (!tcp || settingsServed == 0));
    fuzzRequire(forcedShutdowns <= 1 && logins <= server.connections);
    for (int fd; (fd = ::accept4(tcp ? g_tcpListener : g_localListener, nullptr, nullptr,
                                 SOCK_CLOEXEC)) >= 0;)
        ::close(fd);
    return 0;
}
