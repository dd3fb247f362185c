#include "netserver/NetPoller.h"

#include <QCoreApplication>
#include <QTest>

#include <array>
#include <sys/socket.h>
#include <unistd.h>

// The one epoll descriptor that stands for every client on the event loop: what it reports,
// what it must not, and handlers that remove registrations while a batch is delivered.
class NetPollerTest : public QObject
{
    Q_OBJECT
private slots:
    void reportsWhatIsWatched_data();
    void reportsWhatIsWatched();
    void handlerRemovesAnotherReadyOne();
};

namespace {

using Ready = NetPoller::Ready;

struct Pair
{
    Pair()
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds.data()) != 0)
            fds = {-1, -1};
    }
    ~Pair()
    {
        for (const int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    Pair(const Pair &) = delete;
    Pair &operator=(const Pair &) = delete;
    void closePeer()
    {
        ::close(fds[1]);
        fds[1] = -1;
    }
    std::array<int, 2> fds{};
};

// A few turns of the loop: what the kernel holds ready is delivered in the first.
void turns()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

void NetPollerTest::reportsWhatIsWatched_data()
{
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("peerSends");
    QTest::addColumn<bool>("peerCloses");
    QTest::addColumn<bool>("readReported");
    QTest::addColumn<bool>("writeReported");

    QTest::newRow("bytes, read watched") << true << false << true << false << true << false;
    QTest::newRow("hang-up, read watched") << true << false << false << true << true << false;
    QTest::newRow("silence, read watched") << true << false << false << false << false << false;
    QTest::newRow("room to send, write watched")
        << false << true << false << false << false << true;
    // A connection whose requests wait: neither its bytes nor its end may wake the loop.
    QTest::newRow("bytes and hang-up, nothing watched")
        << false << false << true << true << false << false;
    QTest::newRow("hang-up, write watched") << false << true << false << true << false << true;
}

void NetPollerTest::reportsWhatIsWatched()
{
    QFETCH(bool, read);
    QFETCH(bool, write);
    QFETCH(bool, peerSends);
    QFETCH(bool, peerCloses);
    QFETCH(bool, readReported);
    QFETCH(bool, writeReported);

    NetPoller poller;
    QVERIFY(poller.isValid());
    Pair pair;
    QVERIFY(pair.fds[0] >= 0);
    int reads = 0;
    int writes = 0;
    const NetPoller::Key key =
        poller.add(pair.fds[0], [&](Ready ready) { ++(ready == Ready::Read ? reads : writes); });
    // Watched first for everything, then narrowed: what was asked before must not linger.
    poller.setWatched(key, true, true);
    poller.setWatched(key, read, write);
    if (peerSends)
        QCOMPARE(::write(pair.fds[1], "GET\n", 4), 4);
    if (peerCloses)
        pair.closePeer();
    turns();
    QCOMPARE(reads > 0, readReported);
    QCOMPARE(writes > 0, writeReported);

    // Removed, nothing more is reported, though the descriptor is still ready.
    poller.remove(key);
    reads = writes = 0;
    turns();
    QCOMPARE(reads + writes, 0);
}

void NetPollerTest::handlerRemovesAnotherReadyOne()
{
    // Both are ready in the same batch; the first delivered forgets the other, as a server
    // does with a connection it closes to make room. The other's handler must not run.
    NetPoller poller;
    Pair a;
    Pair b;
    QVERIFY(a.fds[0] >= 0 && b.fds[0] >= 0);
    std::array<NetPoller::Key, 2> keys{};
    std::array<int, 2> calls{};
    for (int i = 0; i < 2; ++i) {
        keys[i] = poller.add(i == 0 ? a.fds[0] : b.fds[0], [&, i](Ready) {
            ++calls[i];
            poller.remove(keys[1 - i]);
            poller.remove(keys[i]);
        });
        poller.setWatched(keys[i], true, false);
    }
    QCOMPARE(::write(a.fds[1], "x", 1), 1);
    QCOMPARE(::write(b.fds[1], "x", 1), 1);
    turns();
    QCOMPARE(calls[0] + calls[1], 1);
}

QTEST_GUILESS_MAIN(NetPollerTest)
#include "test_NetPoller.moc"
