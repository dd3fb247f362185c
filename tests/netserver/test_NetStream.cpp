#include "NetClient.h"
#include "netserver/NetStream.h"

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <array>
#include <sys/socket.h>
#include <unistd.h>

// One plain connection whose client reads late: what the kernel does not take waits in the
// stream, and every answer reaches the client whole and in the order it was written.
class NetStreamTest : public QObject
{
    Q_OBJECT
private slots:
    void answersArriveWholeAndInOrder_data();
    void answersArriveWholeAndInOrder();
};

namespace {

// Answer i: its number, then a run of one letter, so a misplaced or cut answer shows.
QByteArray answerBytes(int index, int size)
{
    QByteArray a = "answer " + QByteArray::number(index) + ' ';
    a += QByteArray(std::max<qsizetype>(0, size - a.size() - 1), char('a' + index % 26));
    return a + '\n';
}

} // namespace

void NetStreamTest::answersArriveWholeAndInOrder_data()
{
    // What the client reads after each answer is written, before the event loop runs: room
    // in the kernel while earlier output still waits in the stream.
    QTest::addColumn<int>("bite");
    QTest::addColumn<bool>("closeAfter");

    QTest::newRow("client reads only at the end") << 0 << false;
    QTest::newRow("client reads a little between answers") << 700 << false;
    QTest::newRow("client empties the kernel between answers") << (1 << 20) << false;
    QTest::newRow("closed behind waiting answers") << 700 << true;
}

void NetStreamTest::answersArriveWholeAndInOrder()
{
    QFETCH(int, bite);
    QFETCH(bool, closeAfter);

    std::array<int, 2> fds{};
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds.data()), 0);
    const int client = fds[1];
    const auto closeClient = qScopeGuard([client] { ::close(client); });
    // A small kernel buffer: a few kilobytes make the stream hold the rest.
    const int small = 4096;
    QCOMPARE(::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    NetPoller poller;
    NetStream stream(fds[0], poller);
    QSignalSpy written(&stream, &NetStream::written);
    QSignalSpy ended(&stream, &NetStream::ended);

    const QList<int> sizes{40000, 30, 30, 5000, 30, 60000, 30, 30, 30, 2000};
    QByteArrayList expected;
    qsizetype total = 0;
    QByteArray got;
    qint64 mostWaiting = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        const QByteArray a = answerBytes(i, sizes[i]);
        expected.append(a.chopped(1));
        total += a.size();
        QVERIFY(stream.write(a));
        mostWaiting = std::max(mostWaiting, stream.bytesToWrite());
        if (bite > 0)
            got += receiveWaiting(client, bite);
    }
    // The case needs output that waited in the stream.
    QVERIFY2(mostWaiting > 40000, QByteArray::number(mostWaiting));
    if (closeAfter)
        QVERIFY(stream.closeWhenWritten());

    // The client reads as fast as the stream sends: no wait between turns of the loop.
    const QDeadlineTimer deadline(10000);
    while (got.size() < total && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        got += receiveWaiting(client, total - got.size());
    }
    QByteArrayList lines = got.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray()); // the last answer ends its line
    QCOMPARE(lines, expected);
    QVERIFY(!written.isEmpty());
    if (closeAfter) {
        // The end comes after the last answer, not before it.
        QTRY_COMPARE(ended.size(), 1);
        bool clientEnded = false;
        QVERIFY(receiveWaiting(client, 1, &clientEnded).isEmpty());
        QVERIFY(clientEnded);
    } else {
        QCOMPARE(stream.bytesToWrite(), 0);
        QCOMPARE(ended.size(), 0);
    }
}

QTEST_GUILESS_MAIN(NetStreamTest)
#include "test_NetStream.moc"
