#include "NetClient.h"
#include "support/FakeClock.h"
#include "support/TempProgramFolder.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

// Hostile and careless clients: the server stays within its bounds and keeps answering.
class NetworkFloodTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void connectionsBeyondTheLimitAreRefused();
    void garbageGetsErrorsAndTheLoopRuns();
    void overlongLinesClose_data();
    void overlongLinesClose();
    void halfLinesAndSilenceTimeOut();

private:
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

void NetworkFloodTest::connectionsBeyondTheLimitAreRefused()
{
    const quint16 port = portOf(*m_server);
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    // In waves no longer than the listen queue, so that the kernel drops no handshake.
    for (int i = 0; i < NetworkUpsServer::MaxConnections + 20; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        flood.back()->connectToHost(QHostAddress::LocalHost, port);
        if (i % 25 == 24)
            QTRY_COMPARE(m_server->connectionCount(),
                         std::min(i + 1, NetworkUpsServer::MaxConnections));
    }
    QTRY_COMPARE(m_server->connectionCount(), NetworkUpsServer::MaxConnections);
    const auto closed = [&flood] {
        int n = 0;
        for (const auto &s : flood)
            n += s->state() == QAbstractSocket::UnconnectedState ? 1 : 0;
        return n;
    };
    QTRY_COMPARE(closed(), 20);

    // Room again once some leave.
    for (int i = 0; i < 5; ++i)
        flood[i]->abort();
    QTRY_COMPARE(m_server->connectionCount(), NetworkUpsServer::MaxConnections - 5);
    NetClient late(port);
    QCOMPARE(late.request("NETVER"), QByteArray("1.3\n"));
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
    NetClient good(port);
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
