// Arbitrary bytes from one client of the network server, over a real socket: once all at once
// and once in pieces of any size, cut anywhere (in a line, between a CR and its LF). The server
// answers both alike, byte for byte, in whole lines; what it holds stays within its bounds at
// every step; and once the client has closed its side, the server answers what was complete
// and ends the connection.
//
// Input: a byte (bit 0: a client over TCP from 127.0.0.1, else a local peer on a socket pair),
// then what the client sends.
#include "support/FuzzCheck.h"
#include "support/FuzzScratch.h"

#include "common/ProgramFolder.h"
#include "netserver/NetworkServerConfig.h"
#include "netserver/NetworkUpsServer.h"
#include "netserver/UpsSnapshot.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What one connection may hold: an unfinished line and one read beyond it, the answers that
// wait (up to the high-water mark, and the last answer that crossed it).
constexpr qint64 MostHeld = NetworkUpsServer::MaxLineLength + 1 + NetworkUpsServer::ReadChunk +
                            NetworkUpsServer::OutputHighWater + 16 * 1024;
// Turns of the event loop a connection may take to end once its client has closed its side.
constexpr int MostTurnsToEnd = 2000;

// The port every TCP session's server listens on. Each session's client leaves its side of the
// connection in TIME_WAIT; towards a port of its own each time, that would hold a port of the
// machine for a minute per session, and after some ten thousand no connection could be made.
quint16 g_port = 0;

NetworkServerConfig serverConfig(bool tcp)
{
    NetworkServerConfig config;
    if (tcp)
        config.listen = {{QHostAddress(QHostAddress::LocalHost), g_port}};
    // Refusals answered at once: both ways of sending meet the same answers.
    config.loginFailureDelay = std::chrono::milliseconds(0);
    config.users.insert(QStringLiteral("mon"),
                        {NetworkServerConfig::Role::Secondary, QStringLiteral("pw"), {}});
    config.users.insert(QStringLiteral("admin"),
                        {NetworkServerConfig::Role::Primary, QStringLiteral("s\"e\\cret"), {}});
    return config;
}

UpsSnapshot snapshot()
{
    UpsSnapshot s;
    s.linkUp = true;
    s.values[UpsReading::InputVoltage] = 220.0F;
    s.values[UpsReading::Load] = 45.0F;
    s.information.model = QStringLiteral("a \"b\" \\c");
    return s;
}

std::unique_ptr<NetworkUpsServer> serverFor(bool tcp)
{
    auto server = std::make_unique<NetworkUpsServer>(serverConfig(tcp));
    if (tcp && !server->start()) {
        // Someone else took the port meanwhile: another one.
        g_port = 0;
        server = std::make_unique<NetworkUpsServer>(serverConfig(tcp));
        fuzzRequire(server->start());
    }
    if (tcp)
        g_port = server->listening().value(0).port;
    server->setLocalSettings({{QStringLiteral("ups.port"), QStringLiteral("1")}});
    server->update(snapshot());
    return server;
}

// The client's end of one connection to a server of its own.
class Session
{
public:
    explicit Session(bool tcp) : m_server(serverFor(tcp)), m_tcp(tcp)
    {
        if (tcp) {
            m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(m_server->listening().value(0).port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Each piece goes out at once, not held back for the server's acknowledgement.
            const int on = 1;
            fuzzRequire(m_fd >= 0 &&
                        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 &&
                        ::connect(m_fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0);
        } else {
            int pair[2];
            fuzzRequire(
                ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) == 0);
            m_fd = pair[1];
            fuzzRequire(m_server->serveLocal(pair[0], QStringLiteral("fuzz")));
        }
        fuzzRequire(::fcntl(m_fd, F_SETFL, O_NONBLOCK) == 0);
    }
    ~Session() { ::close(m_fd); }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Sends what the server takes; false once it has closed the connection.
    bool send(QByteArrayView bytes)
    {
        while (!bytes.isEmpty()) {
            const ssize_t n = ::send(m_fd, bytes.data(), std::size_t(bytes.size()), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (n > 0)
                bytes = bytes.sliced(n);
            turn();
        }
        return true;
    }

    // A turn of the server's loop; what it answered is taken in.
    void turn()
    {
        QCoreApplication::processEvents();
        fuzzRequire(m_server->bufferedBytes() <= MostHeld);
        char buffer[16 * 1024];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                m_answers.append(buffer, n);
            } else {
                if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    m_ended = true;
                // A TCP connection closed with requests unread is reset, and what it still
                // held for us may be lost on the way.
                m_reset = m_reset || (n < 0 && errno == ECONNRESET && m_tcp);
                return;
            }
        }
    }

    // Closes the client's side and waits for the server to end the connection.
    QByteArray finish()
    {
        ::shutdown(m_fd, SHUT_WR);
        for (int i = 0; i < MostTurnsToEnd && !m_ended; ++i)
            turn();
        fuzzRequire(m_ended);
        fuzzRequire(m_answers.isEmpty() || m_answers.endsWith('\n'));
        return m_answers;
    }
    bool reset() const { return m_reset; }

private:
    std::unique_ptr<NetworkUpsServer> m_server;
    bool m_tcp;
    int m_fd = -1;
    QByteArray m_answers;
    bool m_ended = false;
    bool m_reset = false;
};

// The tracking ids of instant commands are new at every run.
QByteArray withoutIds(QByteArray answers)
{
    static const QRegularExpression id(
        QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"),
        QRegularExpression::CaseInsensitiveOption);
    return QString::fromLatin1(answers).replace(id, QStringLiteral("<id>")).toLatin1();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    // The server notes logins and commands in the event log: in the scratch folder.
    setProgramFolder(fuzzScratchFolder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A TCP connection is taken once the client has sent something: an empty one waits a second.
    if (size < 2)
        return 0;
    const bool tcp = data[0] & 1;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QFile::remove(programFile(QStringLiteral("System.log")));

    QByteArray whole;
    bool reset = false;
    {
        Session session(tcp);
        session.send(input);
        whole = session.finish();
        reset = session.reset();
    }

    FuzzSteps steps(fuzzSeed(input));
    QByteArray pieces;
    {
        Session session(tcp);
        for (qsizetype at = 0; at < input.size();) {
            const uint32_t r = steps.next();
            // Mostly short pieces, now and then one of a line's length or more.
            const qsizetype piece = 1 + qsizetype(r % 8 == 0 ? r % 2048 : r % 16);
            if (!session.send(input.mid(at, piece)))
                break;
            at += piece;
        }
        pieces = session.finish();
        reset = reset || session.reset();
    }
    fuzzRequire(reset || withoutIds(whole) == withoutIds(pieces));
    return 0;
}
