#include "NetClient.h"
#include "support/FakeClock.h"
#include "support/TempProgramFolder.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <sys/socket.h>
#include <vector>

// Hostile and careless clients: the server stays within its bounds and keeps answering.
class NetworkFloodTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void oneHostGetsItsShareOnly();
    void connectionsBeyondTheLimitAreRefused();
    void aBurstInOneWriteGetsEveryAnswer();
    void aClientThatClosesItsSideGetsItsAnswers();
    void aClientThatStopsReadingIsHeldThenDropped();
    void garbageGetsErrorsAndTheLoopRuns();
    void overlongLinesClose_data();
    void overlongLinesClose();
    void theLongestLineMayWaitForItsLfBehindItsCr();
    void halfLinesAndSilenceTimeOut();

private:
    void openFrom(std::vector<std::unique_ptr<QTcpSocket>> &sockets, int host, int count);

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

void NetworkFloodTest::cleanup()
{
    m_server.reset();
    m_clock.reset();
    m_folder.reset();
}

namespace {

QHostAddress loopback(int n)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
}

int closedCount(const std::vector<std::unique_ptr<QTcpSocket>> &sockets)
{
    int n = 0;
    for (const auto &s : sockets)
        n += s->state() == QAbstractSocket::UnconnectedState ? 1 : 0;
    return n;
}

} // namespace

void NetworkFloodTest::openFrom(std::vector<std::unique_ptr<QTcpSocket>> &sockets, int host,
                                int count)
{
    for (int i = 0; i < count; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->bind(loopback(host));
        sockets.back()->connectToHost(QHostAddress::LocalHost, portOf(*m_server));
    }
    // In waves no longer than the listen queue, so that the kernel drops no handshake.
    QTRY_VERIFY(std::all_of(sockets.cbegin(), sockets.cend(), [](const auto &s) {
        return s->state() == QAbstractSocket::ConnectedState ||
               s->state() == QAbstractSocket::UnconnectedState;
    }));
}

void NetworkFloodTest::oneHostGetsItsShareOnly()
{
    const int share = NetworkUpsServer::MaxConnectionsPerAddress;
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

void NetworkFloodTest::connectionsBeyondTheLimitAreRefused()
{
    const int share = NetworkUpsServer::MaxConnectionsPerAddress;
    const int hosts = NetworkUpsServer::MaxConnections / share;
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int host = 1; host <= hosts; ++host)
        openFrom(flood, host, share);
    QTRY_COMPARE(m_server->connectionCount(), NetworkUpsServer::MaxConnections);
    QCOMPARE(closedCount(flood), 0);
    openFrom(flood, hosts + 1, 5);
    QTRY_COMPARE(closedCount(flood), 5);

    // Room again once some leave.
    for (int i = 0; i < 5; ++i)
        flood[std::size_t(i)]->abort();
    QTRY_COMPARE(m_server->connectionCount(), NetworkUpsServer::MaxConnections - 5);
    NetClient late(portOf(*m_server), loopback(hosts + 1));
    QCOMPARE(late.request("NETVER"), QByteArray("1.3\n"));
}

void NetworkFloodTest::aBurstInOneWriteGetsEveryAnswer()
{
    NetClient client(portOf(*m_server));
    QByteArray burst;
    for (int i = 0; i < 2000; ++i)
        burst += i % 2 ? "GET VAR kestrel ups.load\n" : "NETVER\n";
    client.socket().write(burst);
    QByteArray answers;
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

    // One that stops for the idle time is dropped; the polling client stays.
    NetClient gone(portOf(*m_server));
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

void NetworkFloodTest::garbageGetsErrorsAndTheLoopRuns()
{
    const quint16 port = portOf(*m_server);
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start();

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
    QVERIFY(!client.socket().readAll().contains("1.3"));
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
    NetClient silent(portOf(*m_server));
    NetClient slow(portOf(*m_server));
    NetClient polling(portOf(*m_server));
    QTRY_COMPARE(m_server->connectionCount(), 3);

    const int idle = int(NetworkUpsServer::IdleTimeout.count());
    for (int t = 0; t < idle + 10; t += 10) {
        // One byte now and then, never a whole line, does not keep a connection.
        slow.socket().write("G");
        QCOMPARE(polling.request("GET VAR kestrel ups.load"),
                 QByteArray("VAR kestrel ups.load \"45\"\n"));
        m_clock->advanceSeconds(10);
        m_server->closeIdleConnections();
    }
    QVERIFY(silent.closedByServer());
    QVERIFY(slow.closedByServer());
    QVERIFY(polling.connected());
    QTRY_COMPARE(m_server->connectionCount(), 1);
}

QTEST_GUILESS_MAIN(NetworkFloodTest)
#include "test_NetworkFlood.moc"
