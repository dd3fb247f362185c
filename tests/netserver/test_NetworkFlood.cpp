#include "NetClient.h"
#include "support/FakeClock.h"
#include "support/TempProgramFolder.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Hostile and careless clients: the server stays within its bounds and keeps answering.
class NetworkFloodTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void oneHostGetsItsShareOnly();
    void theLastPlacesAreKeptForNewAddresses();
    void aNewAddressTakesTheIdlestPlaceWithoutALogin();
    void aServerFullOfLoginsRefusesNewcomers();
    void slowlorisLeavesTheSecondariesServed_data();
    void slowlorisLeavesTheSecondariesServed();
    void aBurstInOneWriteGetsEveryAnswer();
    void aClientThatClosesItsSideGetsItsAnswers();
    void aClientThatStopsReadingIsHeldThenDropped();
    void aLateReaderGetsEveryAnswerWholeAndInOrder_data();
    void aLateReaderGetsEveryAnswerWholeAndInOrder();
    void garbageGetsErrorsAndTheLoopRuns();
    void overlongLinesClose_data();
    void overlongLinesClose();
    void halfLinesAndSilenceTimeOut_data();
    void theLongestLineMayWaitForItsLfBehindItsCr();
    void halfLinesAndSilenceTimeOut();

private:
    void openFrom(std::vector<std::unique_ptr<QTcpSocket>> &sockets, int host, int count);
    // The sockets, from loopback address 2 on, logged in as the secondary.
    void logInFrom(std::vector<std::unique_ptr<QTcpSocket>> &sockets, int host, int count);
    void restart(NetworkServerConfig config);
    QByteArray systemLog() const
    {
        return readFileBytes(m_folder->filePath(QStringLiteral("System.log")));
    }

    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<NetworkUpsServer> m_server;
};

void NetworkFloodTest::init()
{
    m_folder = std::make_unique<TempProgramFolder>();
    m_clock = std::make_unique<FakeClock>(QDateTime(QDate(2024, 3, 1), QTime(12, 0)));
    m_server = std::make_unique<NetworkUpsServer>(localConfig());
    QVERIFY(m_server->start());
    m_server->update(mainsSnapshot());
}

void NetworkFloodTest::restart(NetworkServerConfig config)
{
    m_server.reset();
    m_server = std::make_unique<NetworkUpsServer>(std::move(config));
    QVERIFY(m_server->start());
    m_server->update(mainsSnapshot());
}

void NetworkFloodTest::cleanup()
{
    // The reverse of the order in init, so that the clock and the folder outlive the server.
    m_server.reset();
    m_clock.reset();
    m_folder.reset();
}

namespace {

// Hosts 1 and on, 127.0.0.1 and on, past 255 too.
QHostAddress loopback(int n)
{
    return QHostAddress(QStringLiteral("127.0.%1.%2").arg(n / 256).arg(n % 256));
}

// Hosts beyond every place the server has.
constexpr int kOutsider = 1000;
constexpr int kOutsider2 = 1002;
constexpr int kOutsider3 = 1003;

QByteArray hostText(int n)
{
    return loopback(n).toString().toLatin1();
}

// A socket notices that the other end has closed only while the event loop runs, so a count that
// is expected to grow must be waited for.
int closedCount(const std::vector<std::unique_ptr<QTcpSocket>> &sockets)
{
    int n = 0;
    for (const auto &s : sockets)
        n += s->state() == QAbstractSocket::UnconnectedState ? 1 : 0;
    return n;
}

const QByteArray kStatusOnMains = "VAR kestrel ups.status \"OL\"\n";
const QByteArray kLogIn = "USERNAME mon\nPASSWORD \"pass word\"\nLOGIN kestrel\n";

} // namespace

// Opens count sockets from 127.0.0.host and waits until each is connected or closed again. A
// surplus connection can look connected for a moment before the server closes it, so callers wait
// for the closed ones themselves.
void NetworkFloodTest::openFrom(std::vector<std::unique_ptr<QTcpSocket>> &sockets, int host,
                                int count)
{
    for (int i = 0; i < count; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        // A source address of its own makes the sockets look like another machine to the server,
        // which counts connections by address.
        sockets.back()->bind(loopback(host));
        sockets.back()->connectToHost(QHostAddress::LocalHost, portOf(*m_server));
    }
    // In waves no longer than the listen queue, so that the kernel drops no handshake.
    QTRY_VERIFY(std::all_of(sockets.cbegin(), sockets.cend(), [](const auto &s) {
        // Refused sockets count as settled too; waiting for ConnectedState alone would time out on
        // them.
        return s->state() == QAbstractSocket::ConnectedState ||
               s->state() == QAbstractSocket::UnconnectedState;
    }));
}

void NetworkFloodTest::logInFrom(std::vector<std::unique_ptr<QTcpSocket>> &sockets, int host,
                                 int count)
{
    const std::size_t first = sockets.size();
    openFrom(sockets, host, count);
    for (std::size_t i = first; i < sockets.size(); ++i)
        sockets[i]->write(kLogIn);
}

void NetworkFloodTest::oneHostGetsItsShareOnly()
{
    const int share = localConfig().caps().perAddress;
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    openFrom(idle, 1, share + 5);
    QTRY_COMPARE(m_server->connectionCount(), share);
    QTRY_COMPARE(closedCount(idle), 5);

    // Another machine, a secondary reconnecting during an outage, still gets in.
    NetClient secondary(portOf(*m_server), loopback(2));
    QCOMPARE(secondary.request("NETVER"), QByteArray("1.3\n"));
    // And the first host gets a place back when one of its connections ends. Silent clients
    // are taken in the order the kernel completes them, not the order they connected.
    const auto taken = std::find_if(idle.cbegin(), idle.cend(), [](const auto &s) {
        return s->state() == QAbstractSocket::ConnectedState;
    });
    QVERIFY(taken != idle.cend());
    (*taken)->abort();
    QTRY_COMPARE(m_server->connectionCount(), share);
    NetClient again(portOf(*m_server), loopback(1));
    QCOMPARE(again.request("NETVER"), QByteArray("1.3\n"));
}

void NetworkFloodTest::theLastPlacesAreKeptForNewAddresses()
{
    const int share = localConfig().caps().perAddress;
    const int open = localConfig().caps().total - localConfig().caps().keptForNew;
    std::vector<std::unique_ptr<QTcpSocket>> many;
    const int hosts = (open + share - 1) / share;
    for (int host = 1; host <= hosts; ++host)
        openFrom(many, host, std::min(share, open - (host - 1) * share));
    QTRY_COMPARE(m_server->connectionCount(), open);
    QCOMPARE(closedCount(many), 0);
    // A secondary's machine, its upsmon logged in.
    NetClient upsmon(portOf(*m_server), loopback(kOutsider));
    QVERIFY(upsmon.logIn("mon", "\"pass word\"") && upsmon.request("LOGIN kestrel") == "OK\n");

    // A host holding connections without a login gets no more; one without gets one of the
    // kept places, and so does the secondary's machine for its upsc.
    std::vector<std::unique_ptr<QTcpSocket>> more;
    openFrom(more, 1, 1);
    openFrom(more, hosts + 1, 3);
    QTRY_COMPARE(closedCount(more), 3);
    QCOMPARE(m_server->connectionCount(), open + 2);
    QVERIFY(systemLog().contains("Network: a connection from " + hostText(hosts + 1) +
                                 " refused: it holds connections without a login, and the last " +
                                 QByteArray::number(localConfig().caps().keptForNew) +
                                 " places are kept for others"));
    NetClient upsc(portOf(*m_server), loopback(kOutsider));
    QCOMPARE(upsc.request("NETVER"), QByteArray("1.3\n"));
    std::vector<std::unique_ptr<NetClient>> newcomers;
    for (int host = hosts + 2; m_server->connectionCount() < localConfig().caps().total; ++host) {
        newcomers.push_back(std::make_unique<NetClient>(portOf(*m_server), loopback(host)));
        QCOMPARE(newcomers.back()->request("NETVER"), QByteArray("1.3\n"));
    }
    QCOMPARE(int(newcomers.size()), localConfig().caps().keptForNew - 3);
    QCOMPARE(closedCount(many), 0);

    // Room again for a known host once more than the kept places are free.
    const int leaving = localConfig().caps().keptForNew + 5;
    for (int i = 0; i < leaving; ++i)
        many[std::size_t(i)]->abort();
    QTRY_COMPARE(m_server->connectionCount(), localConfig().caps().total - leaving);
    NetClient late(portOf(*m_server), loopback(2));
    QCOMPARE(late.request("NETVER"), QByteArray("1.3\n"));
}

void NetworkFloodTest::aNewAddressTakesTheIdlestPlaceWithoutALogin()
{
    const quint16 port = portOf(*m_server);
    // Logged in before all the others: the connection idle longest, but it keeps its place.
    NetClient secondary(port, loopback(kOutsider2));
    QVERIFY(secondary.logIn("mon", "\"pass word\""));
    QCOMPARE(secondary.request("LOGIN kestrel"), QByteArray("OK\n"));
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int host = 1; host < localConfig().caps().total; ++host) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->bind(loopback(host));
        idle.back()->connectToHost(QHostAddress::LocalHost, port);
        idle.back()->write("NETVER\n");
    }
    QTRY_COMPARE(m_server->connectionCount(), localConfig().caps().total);
    // Every one but the seventh asks again: the seventh is idle longest among them.
    for (std::size_t i = 0; i < idle.size(); ++i) {
        QTRY_VERIFY(idle[i]->bytesAvailable() > 0);
        idle[i]->readAll();
        if (i != 6)
            idle[i]->write("NETVER\n");
    }
    for (std::size_t i = 0; i < idle.size(); ++i)
        QTRY_VERIFY(i == 6 || idle[i]->bytesAvailable() > 0);

    NetClient newcomer(port, loopback(kOutsider));
    QCOMPARE(newcomer.request("GET VAR kestrel ups.status"), kStatusOnMains);
    QTRY_COMPARE(idle[6]->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(closedCount(idle), 1);
    QCOMPARE(secondary.request("GET VAR kestrel ups.status"), kStatusOnMains);
    QCOMPARE(m_server->connectionCount(), localConfig().caps().total);
    QVERIFY(systemLog().contains("Network: a connection from 127.0.0.7 closed: idle longest "
                                 "without a login, its place taken by another address"));

    // A host that holds a connection already pushes nobody out.
    NetClient known(port, loopback(2));
    QVERIFY(known.closedByServer());
    QCOMPARE(closedCount(idle), 1);
}

void NetworkFloodTest::aServerFullOfLoginsRefusesNewcomers()
{
    const int share = localConfig().caps().perAddress;
    const int open = localConfig().caps().total - localConfig().caps().keptForNew;
    std::vector<std::unique_ptr<QTcpSocket>> secondaries;
    const int hosts = (open + share - 1) / share;
    for (int host = 1; host <= hosts; ++host)
        logInFrom(secondaries, host, std::min(share, open - (host - 1) * share));
    for (int host = hosts + 1; int(secondaries.size()) < localConfig().caps().total; ++host)
        logInFrom(secondaries, host, 1);
    QTRY_COMPARE(m_server->loginCount(), localConfig().caps().total);

    NetClient newcomer(portOf(*m_server), loopback(kOutsider));
    QVERIFY(newcomer.closedByServer());
    QCOMPARE(m_server->loginCount(), localConfig().caps().total);
    QVERIFY(systemLog().contains("Network: a connection from " + hostText(kOutsider) +
                                 " refused: all " + QByteArray::number(localConfig().caps().total) +
                                 " places are taken by clients logged in"));
    QCOMPARE(closedCount(secondaries), 0);
}

void NetworkFloodTest::slowlorisLeavesTheSecondariesServed_data()
{
    QTest::addColumn<int>("hosts");
    QTest::addColumn<int>("each");
    // What an attacking connection sends when it is opened, and every so many seconds (0:
    // never again).
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("every");

    const int share = localConfig().caps().perAddress;
    const int hosts = (localConfig().caps().total + share - 1) / share;
    QTest::newRow("hosts of a full share each, a byte every 10 s")
        << hosts << share << QByteArray("G") << 10;
    QTest::newRow("hosts of a full share each, one request each, then silence")
        << hosts << share << QByteArray("NETVER\n") << 0;
    QTest::newRow("a host for every place, a request every 20 s")
        << localConfig().caps().total << 1 << QByteArray("NETVER\n") << 20;
}

void NetworkFloodTest::slowlorisLeavesTheSecondariesServed()
{
    QFETCH(int, hosts);
    QFETCH(int, each);
    QFETCH(QByteArray, bytes);
    QFETCH(int, every);
    const quint16 port = portOf(*m_server);

    // As upsmon: logged in before the attack, and asking on its connection at every poll. Its
    // machine also runs upsc.
    NetClient upsmon(port, loopback(kOutsider2));
    QVERIFY(upsmon.logIn("mon", "\"pass word\""));
    QCOMPARE(upsmon.request("LOGIN kestrel"), QByteArray("OK\n"));
    // A secondary that comes back during the attack.
    std::unique_ptr<NetClient> returning;

    // The attack holds what it can get and opens a new connection for each one closed.
    std::vector<std::unique_ptr<QTcpSocket>> attack(std::size_t(hosts * each));
    int mostHeld = 0;
    const int poll = int(NetworkUpsServer::IdleSweepInterval.count() / 1000);
    for (int t = 0; t <= 150; t += poll) {
        for (std::size_t i = 0; i < attack.size(); ++i) {
            auto &s = attack[i];
            if (!s || s->state() == QAbstractSocket::UnconnectedState) {
                s = std::make_unique<QTcpSocket>();
                s->bind(loopback(2 + int(i) / each));
                s->connectToHost(QHostAddress::LocalHost, port);
                s->write(bytes);
            } else if (every > 0 && t % every == 0) {
                s->write(bytes);
            }
        }
        QTRY_VERIFY(std::all_of(attack.cbegin(), attack.cend(), [](const auto &s) {
            return s->state() == QAbstractSocket::ConnectedState ||
                   s->state() == QAbstractSocket::UnconnectedState;
        }));
        QTest::qWait(20);
        mostHeld = std::max(mostHeld, m_server->connectionCount() - 1 - (returning ? 1 : 0));

        // As upsc: a new connection at every poll.
        const QByteArray at = QByteArray::number(t) + " s into the attack";
        NetClient upsc(port, loopback(kOutsider2));
        QVERIFY2(upsc.request("GET VAR kestrel ups.status") == kStatusOnMains, at);
        QCOMPARE(upsc.request("LOGOUT"), QByteArray("OK Goodbye\n"));
        QVERIFY2(upsmon.request("GET VAR kestrel ups.status") == kStatusOnMains, at);
        if (t == 60) {
            returning = std::make_unique<NetClient>(port, loopback(kOutsider3));
            QVERIFY2(returning->logIn("mon", "\"pass word\"") &&
                         returning->request("LOGIN kestrel") == "OK\n",
                     at);
        }
        if (returning)
            QVERIFY2(returning->request("GET VAR kestrel ups.status") == kStatusOnMains, at);

        m_clock->advanceSeconds(poll);
        m_server->closeIdleConnections();
    }
    // The attack did hold most of the server.
    QVERIFY2(mostHeld >= localConfig().caps().total - localConfig().caps().keptForNew,
             QByteArray::number(mostHeld));
}

void NetworkFloodTest::aBurstInOneWriteGetsEveryAnswer()
{
    NetClient client(portOf(*m_server));
    QByteArray burst;
    for (int i = 0; i < 2000; ++i)
        burst += i % 2 ? "GET VAR kestrel ups.load\n" : "NETVER\n";
    client.socket().write(burst);
    QByteArray answers;
    // The condition is evaluated again on each try and appends what has come since, so answers
    // arriving in pieces add up. Each answer is one line, hence 2000 newlines.
    QTRY_VERIFY_WITH_TIMEOUT((answers += client.socket().readAll()).count('\n') >= 2000, 20000);
    QByteArray expected;
    for (int i = 0; i < 2000; ++i)
        expected += i % 2 ? "VAR kestrel ups.load \"45\"\n" : "1.3\n";
    QCOMPARE(answers, expected);
    QVERIFY(client.connected());
}

void NetworkFloodTest::aClientThatClosesItsSideGetsItsAnswers()
{
    // As a script's pipe into a socket does: the requests, then the end of its side. It reads
    // only once the server has stopped reading it for the answers waiting.
    NetClient client(portOf(*m_server));
    client.socket().setReadBufferSize(4096);
    const int requests = 8000;
    QByteArray many;
    for (int i = 0; i < requests; ++i)
        many += "LIST VAR kestrel\n";
    client.socket().write(many + "NETVER");
    QVERIFY(client.socket().waitForBytesWritten(5000));
    QCOMPARE(::shutdown(int(client.socket().socketDescriptor()), SHUT_WR), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->bufferedBytes() >= NetworkUpsServer::OutputHighWater, 20000);

    const QByteArray one = NetClient(portOf(*m_server)).request("LIST VAR kestrel");
    client.socket().setReadBufferSize(0);
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += client.socket().readAll()).size() >= requests * one.size() ||
                                 client.socket().state() == QAbstractSocket::UnconnectedState,
                             30000);
    // Every whole request is answered, then the server closes; the line without its end is
    // not answered.
    QVERIFY(client.closedByServer());
    got += client.socket().readAll();
    QCOMPARE(got.size(), requests * one.size());
    QVERIFY(got.startsWith(one) && got.endsWith(one));
    QTRY_COMPARE(m_server->connectionCount(), 0);
}

void NetworkFloodTest::aClientThatStopsReadingIsHeldThenDropped()
{
    NetClient stalled(portOf(*m_server));
    NetClient polling(portOf(*m_server));
    // It takes no more than this from its end of the connection until it reads.
    stalled.socket().setReadBufferSize(4096);
    const QByteArray request = "LIST VAR kestrel\n";
    const int requests = 8000;
    QByteArray many;
    for (int i = 0; i < requests; ++i)
        many += request;
    stalled.socket().write(many);

    // The server stops reading it: what it holds stays bounded, and it answers others.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->bufferedBytes() >= NetworkUpsServer::OutputHighWater, 20000);
    const qint64 bound = NetworkUpsServer::OutputHighWater + 2 * NetworkUpsServer::ReadChunk +
                         4 * NetworkUpsServer::MaxLineLength;
    QVERIFY2(m_server->bufferedBytes() < bound, QByteArray::number(m_server->bufferedBytes()));
    QCOMPARE(polling.request("GET VAR kestrel ups.load"),
             QByteArray("VAR kestrel ups.load \"45\"\n"));
    QVERIFY(m_server->bufferedBytes() < bound);

    // Reading again, it gets every answer, in order.
    stalled.socket().setReadBufferSize(0);
    const QByteArray one = polling.request("LIST VAR kestrel");
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += stalled.socket().readAll()).size() >= one.size() * requests,
                             30000);
    QCOMPARE(got.size(), one.size() * requests);
    QVERIFY(got.startsWith(one) && got.endsWith(one));

    stalled.socket().abort();
    QTRY_COMPARE(m_server->connectionCount(), 1);

    // One that stops for the idle time is dropped, logged in though it is; the polling client
    // stays.
    NetClient gone(portOf(*m_server));
    QVERIFY(gone.logIn("mon", "\"pass word\"") && gone.request("LOGIN kestrel") == "OK\n");
    gone.socket().setReadBufferSize(4096);
    gone.socket().write(many);
    QTRY_VERIFY_WITH_TIMEOUT(m_server->bufferedBytes() >= NetworkUpsServer::OutputHighWater, 20000);
    const int idle = int(NetworkUpsServer::IdleTimeout.count());
    for (int t = 0; t <= idle; t += 10) {
        QCOMPARE(polling.request("NETVER"), QByteArray("1.3\n"));
        m_server->closeIdleConnections();
        m_clock->advanceSeconds(10);
    }
    m_server->closeIdleConnections();
    // Its own end learns of it only when it reads again.
    QTRY_COMPARE(m_server->connectionCount(), 1);
    QVERIFY(polling.connected());
}

void NetworkFloodTest::aLateReaderGetsEveryAnswerWholeAndInOrder_data()
{
    QTest::addColumn<bool>("local");
    QTest::newRow("network client with a small window") << false;
    QTest::newRow("local peer behind a small send buffer") << true;
}

void NetworkFloodTest::aLateReaderGetsEveryAnswerWholeAndInOrder()
{
    QFETCH(bool, local);
    // Answers that differ, asked in an order without a period: one out of its place, or cut
    // by another, shows.
    const QByteArrayList kinds{"NETVER",
                               "GET VAR kestrel ups.load",
                               "GET VAR kestrel battery.charge",
                               "GET VAR kestrel input.voltage",
                               "VER",
                               "GET VAR kestrel ups.status"};
    QByteArrayList answers;
    {
        NetClient polite(portOf(*m_server));
        for (const QByteArray &kind : kinds)
            answers.append(polite.request(kind));
    }
    QRandomGenerator random(20240302);
    QByteArray asked;
    QByteArray expected;
    for (int i = 0; i < 10000; ++i) {
        const auto k = qsizetype(random.bounded(int(kinds.size())));
        asked += kinds[k] + '\n';
        expected += answers[k];
    }

    // Small kernel buffers on the way back, so that the server's answers wait.
    const int small = 4096;
    int fd = -1;
    if (local) {
        std::array<int, 2> pair{};
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair.data()),
                 0);
        fd = pair[1];
        QCOMPARE(::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        QVERIFY(m_server->serveLocal(pair[0], QStringLiteral("tester")));
    } else {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        QCOMPARE(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
        // Loopback's large segments would grow the server's send buffer to megabytes.
        const int segment = 536;
        QCOMPARE(::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment), 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(portOf(*m_server));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
        QCOMPARE(::fcntl(fd, F_SETFL, O_NONBLOCK), 0);
    }
    const auto closeClient = qScopeGuard([fd] { ::close(fd); });
    qsizetype sent = 0;
    const auto sendMore = [&] {
        for (ssize_t n = 1; n > 0 && sent < asked.size(); sent += std::max<ssize_t>(n, 0))
            n = ::send(fd, asked.constData() + sent, std::size_t(asked.size() - sent),
                       MSG_NOSIGNAL);
    };
    // It sends without reading until the server holds its answers back.
    QTRY_VERIFY_WITH_TIMEOUT(
        (sendMore(), m_server->bufferedBytes() >= NetworkUpsServer::OutputHighWater), 20000);

    // Then it reads as fast as the server sends, and sends the rest as the server takes it.
    QByteArray got;
    const QDeadlineTimer deadline(30000);
    while (got.size() < expected.size() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        sendMore();
        got += receiveWaiting(fd, expected.size() - got.size());
    }
    QCOMPARE(sent, asked.size());
    QCOMPARE(got.split('\n'), expected.split('\n'));
}

void NetworkFloodTest::garbageGetsErrorsAndTheLoopRuns()
{
    const quint16 port = portOf(*m_server);
    int ticks = 0;
    QTimer ticker;
    // An interval of 0 fires on each turn of the event loop, so ticks shows whether the loop kept
    // running under the junk.
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start();

    // The fixed seed gives the same junk in each run, so a failure can be repeated.
    QRandomGenerator random(20240301);
    std::vector<std::unique_ptr<QTcpSocket>> noisy;
    for (int i = 0; i < 50; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(loopback(1 + i % 5));
        s->connectToHost(QHostAddress::LocalHost, port);
        noisy.push_back(std::move(s));
    }
    QTRY_COMPARE(m_server->connectionCount(), 50);
    for (int round = 0; round < 20; ++round) {
        for (auto &s : noisy) {
            // The upper bound is exclusive, so this is 1 to 199 bytes. With the newlines replaced
            // below, each write is exactly one line.
            QByteArray junk(int(random.bounded(1, 200)), Qt::Uninitialized);
            for (char &c : junk)
                c = char(random.bounded(256));
            // Lines of junk, each short enough to be answered.
            junk.replace('\n', ' ');
            s->write(junk.left(500) + '\n');
        }
        QTest::qWait(1);
    }
    NetClient good(port, loopback(6));
    QCOMPARE(good.request("GET VAR kestrel ups.status"),
             QByteArray("VAR kestrel ups.status \"OL\"\n"));
    QVERIFY(ticks > 20);
    // Junk is answered, not punished: the noisy clients are still there.
    QCOMPARE(m_server->connectionCount(), 51);
    for (auto &s : noisy) {
        QTRY_VERIFY(s->bytesAvailable() > 0);
        QVERIFY(s->readAll().startsWith("ERR "));
    }
}

void NetworkFloodTest::overlongLinesClose_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("long line without end") << QByteArray(NetworkUpsServer::MaxLineLength + 1, 'A');
    // The NETVER behind the long line must go unanswered, because the connection ends at the line
    // before it.
    QTest::newRow("long line with end")
        << QByteArray(NetworkUpsServer::MaxLineLength + 1, 'A') + "\nNETVER\n";
    QTest::newRow("a megabyte at once") << QByteArray(1 << 20, 'x');
}

void NetworkFloodTest::overlongLinesClose()
{
    QFETCH(QByteArray, bytes);
    NetClient client(portOf(*m_server));
    QCOMPARE(client.request("NETVER"), QByteArray("1.3\n"));
    client.socket().write(bytes);
    QVERIFY(client.closedByServer());
    QTRY_COMPARE(m_server->connectionCount(), 0);
    // request() has already taken the first 1.3, so another one would mean that the server read on
    // past the overlong line.
    QVERIFY(!client.socket().readAll().contains("1.3"));
}

void NetworkFloodTest::halfLinesAndSilenceTimeOut_data()
{
    QTest::addColumn<bool>("logIn");
    // Sent every `every` seconds from the start (0: never).
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("every");
    // The configuration's limits, and when the connection is closed (-1: not in 150 s).
    QTest::addColumn<int>("lineTimeout");
    QTest::addColumn<int>("idleWithoutLogin");
    QTest::addColumn<int>("closedAt");

    QTest::newRow("silent") << false << QByteArray() << 0 << 10 << 30 << 30;
    QTest::newRow("silent, a shorter limit") << false << QByteArray() << 0 << 10 << 15 << 15;
    QTest::newRow("silent, logged in") << true << QByteArray() << 0 << 10 << 30 << 120;
    QTest::newRow("a byte now and then") << false << QByteArray("G") << 5 << 10 << 30 << 10;
    QTest::newRow("a byte now and then, a longer limit")
        << false << QByteArray("G") << 5 << 20 << 30 << 20;
    QTest::newRow("a byte now and then, logged in")
        << true << QByteArray("G") << 5 << 10 << 30 << 10;
    QTest::newRow("a request every 20 s")
        << false << QByteArray("NETVER\n") << 20 << 10 << 30 << -1;
    QTest::newRow("requests sent in halves")
        << false << QByteArray("VER\nNET") << 5 << 10 << 30 << -1;
}

void NetworkFloodTest::theLongestLineMayWaitForItsLfBehindItsCr()
{
    NetClient client(portOf(*m_server));
    // The line and its CR in one read, the LF in the next: the line is whole, not too long.
    const QByteArray longest(NetworkUpsServer::MaxLineLength, 'A');
    client.socket().write(longest + '\r');
    QTRY_COMPARE(m_server->bufferedBytes(), qint64(longest.size() + 1));
    client.socket().write("\nNETVER\n");
    const QByteArray answers = "ERR UNKNOWN-COMMAND\n1.3\n";
    QTRY_VERIFY(client.socket().bytesAvailable() >= answers.size());
    QCOMPARE(client.socket().readAll(), answers);
}

void NetworkFloodTest::halfLinesAndSilenceTimeOut()
{
    QFETCH(bool, logIn);
    QFETCH(QByteArray, bytes);
    QFETCH(int, every);
    QFETCH(int, lineTimeout);
    QFETCH(int, idleWithoutLogin);
    QFETCH(int, closedAt);
    NetworkServerConfig config = localConfig();
    config.lineTimeout = std::chrono::seconds(lineTimeout);
    config.idleWithoutLogin = std::chrono::seconds(idleWithoutLogin);
    restart(config);

    NetClient client(portOf(*m_server));
    QTRY_COMPARE(m_server->connectionCount(), 1);
    if (logIn)
        QVERIFY(client.logIn("mon", "\"pass word\"") && client.request("LOGIN kestrel") == "OK\n");
    const int sweep = int(NetworkUpsServer::IdleSweepInterval.count() / 1000);
    for (int t = 0; t <= 150; t += sweep) {
        if (every > 0 && t % every == 0) {
            client.socket().write(bytes);
            QTRY_VERIFY(!client.socket().bytesToWrite());
            // What it sent has been taken: a whole line is answered.
            QTest::qWait(10);
        }
        m_server->closeIdleConnections();
        const bool closed = m_server->connectionCount() == 0;
        QVERIFY2(closed == (closedAt >= 0 && t >= closedAt), qPrintable(QString::number(t)));
        if (closed)
            break;
        m_clock->advanceSeconds(sweep);
    }
    if (closedAt >= 0)
        QVERIFY(client.closedByServer());
}

QTEST_GUILESS_MAIN(NetworkFloodTest)
#include "test_NetworkFlood.moc"
