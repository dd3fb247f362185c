// What the event log tells the administrator of refused and closed connections and of failed
// logins: each kind from an address at once, then at most once a minute with a count.
#include "NetClient.h"
#include "netserver/LoginThrottle.h"
#include "netserver/MinuteTally.h"
#include "support/FakeClock.h"
#include "support/TempProgramFolder.h"

#include <QTest>

#include <algorithm>
#include <vector>

namespace {

// The steps, failures and sweeps below are given as seconds after this moment, so a step at 60
// happens at 12:01:00 and the first records expected in System.log are stamped 12:00.
const QDateTime kNoon(QDate(2024, 3, 1), QTime(12, 0));

// "S ADDRESS": an event at S s; "S": the minute's lines asked for at S s.
struct Step
{
    int at = 0;
    QString address;
};

// A text of one word leaves value(1) empty, and the empty address marks a request for the lines
// that are due: "20 a" becomes {20, "a"}, while "59" becomes {59, ""}.
Step step(const QByteArray &text)
{
    const QByteArrayList words = text.split(' ');
    return {words.value(0).toInt(), QString::fromLatin1(words.value(1))};
}

// A count given to the log as "S ADDRESS N", the addresses past the kept ones as "others".
QByteArray logged(int at, const MinuteTally::Count &count)
{
    return QByteArray::number(at) + ' ' +
           (count.address.isEmpty() ? QByteArray("others") : count.address.toLatin1()) + ' ' +
           QByteArray::number(count.events);
}

} // namespace

class NetworkNoticesTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void aMinutesEventsAreCountedPerAddress_data();
    void aMinutesEventsAreCountedPerAddress();
    void aFloodOfAddressesIsCountedTogether();
    void failedLoginsTellTheWait_data();
    void failedLoginsTellTheWait();
    void refusedAndClosedConnectionsAreLogged_data();
    void refusedAndClosedConnectionsAreLogged();

private:
    // System.log's records as "H:MM:SS text".
    QByteArrayList systemLog() const;

    // Made anew by init() for each test and each table row, so no record or elapsed time carries
    // over from one row to the next.
    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<FakeClock> m_clock;
};

void NetworkNoticesTest::init()
{
    m_folder = std::make_unique<TempProgramFolder>();
    m_clock = std::make_unique<FakeClock>(kNoon);
}

void NetworkNoticesTest::cleanup()
{
    m_clock.reset();
    m_folder.reset();
}

QByteArrayList NetworkNoticesTest::systemLog() const
{
    QByteArrayList out;
    const QByteArray bytes = readFileBytes(m_folder->filePath(QStringLiteral("System.log")));
    // The records are cut at their carriage returns. The piece behind the last one is empty and
    // drops out at the size check.
    for (const QByteArray &record : bytes.split('\r')) {
        // A quote, a line feed, the date and a space before the time; a quote after the text.
        const QByteArray text = record.trimmed();
        // With 13 characters in front and one quote behind, a record of 40 characters yields 40 -
        // 13 - 1 = 26. Trimming cannot eat the line feed counted here, because it stands behind
        // the opening quote.
        const qsizetype before = 2 + 10 + 1;
        if (text.size() > before)
            out.append(text.mid(before, text.size() - before - 1));
    }
    return out;
}

void NetworkNoticesTest::aMinutesEventsAreCountedPerAddress_data()
{
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<QByteArrayList>("logged");

    // The event at 0 is told at once with a count of 1. Those at 1 and 30 are held; at 59 the
    // minute is not yet over, and at 60 both come out as one line.
    QTest::newRow("the first at once, the rest a minute later")
        << QByteArrayList{"0 a", "1 a", "30 a", "59", "60"} << QByteArrayList{"0 a 1", "60 a 2"};
    // The minute runs from an address's own first line, not from a common beat: a is due at 60, b
    // at 70, and asking at 69 brings nothing.
    QTest::newRow("each address its own minute")
        << QByteArrayList{"0 a", "10 b", "20 a", "20 b", "60", "69", "70"}
        << QByteArrayList{"0 a 1", "10 b 1", "60 a 1", "70 b 1"};
    // The line given at 60 starts the next minute, so the events at 70 and 110 wait until 120
    // instead of being told at once.
    QTest::newRow("busy: a line a minute")
        << QByteArrayList{"0 a", "30 a", "60", "70 a", "110 a", "119", "120"}
        << QByteArrayList{"0 a 1", "60 a 1", "120 a 2"};
    QTest::newRow("a minute after the last line: at once")
        << QByteArrayList{"0 a", "60 a"} << QByteArrayList{"0 a 1", "60 a 1"};
    QTest::newRow("quiet for a minute after its line: at once again")
        << QByteArrayList{"0 a", "10 a", "60", "120", "121 a"}
        << QByteArrayList{"0 a 1", "60 a 1", "121 a 1"};
}

// Plays a row's steps on one tally. add() may hand back a line to log immediately, due() hands
// back the held ones, and both go into one list, so a missing, extra or misplaced line fails the
// comparison.
void NetworkNoticesTest::aMinutesEventsAreCountedPerAddress()
{
    QFETCH(QByteArrayList, steps);
    // This local hides the helper function of the same name, which is why the calls below are
    // written with a leading "::".
    QFETCH(QByteArrayList, logged);
    MinuteTally tally;
    QByteArrayList got;
    for (const QByteArray &text : std::as_const(steps)) {
        const Step s = step(text);
        const QDateTime at = kNoon.addSecs(s.at);
        if (s.address.isEmpty()) {
            for (const MinuteTally::Count &count : tally.due(at))
                got.append(::logged(s.at, count));
        } else if (const auto count = tally.add(s.address, at)) {
            got.append(::logged(s.at, *count));
        }
    }
    QCOMPARE(got, logged);
}

// Fills the tally to its limit and then goes past it. The limit bounds how many addresses are told
// apart; events from further addresses are still counted, but under an empty address.
void NetworkNoticesTest::aFloodOfAddressesIsCountedTogether()
{
    MinuteTally tally;
    const int kept = MinuteTally::MaxAddresses;
    int atOnce = 0;
    for (int i = 0; i < kept; ++i)
        atOnce += tally.add(QStringLiteral("10.0.%1.1").arg(i), kNoon) ? 1 : 0;
    QCOMPARE(atOnce, kept);
    // Past them, every other address shares one count: one line at once, one a minute.
    QCOMPARE(tally.add(QStringLiteral("10.1.0.1"), kNoon).value_or(MinuteTally::Count{}),
             (MinuteTally::Count{QString(), 1}));
    for (int i = 2; i <= 500; ++i)
        QVERIFY(!tally.add(QStringLiteral("10.1.%1.%2").arg(i / 250).arg(i % 250), kNoon));
    // A kept address is still counted on its own.
    QVERIFY(!tally.add(QStringLiteral("10.0.0.1"), kNoon));
    // The shared count comes first. Kept addresses that had just their one event, already told,
    // are left out, so two entries remain.
    QCOMPARE(tally.due(kNoon.addSecs(60)),
             (QList<MinuteTally::Count>{{QString(), 499}, {QStringLiteral("10.0.0.1"), 1}}));
    // Once all is quiet for a minute, a new address is its own again.
    QVERIFY(tally.due(kNoon.addSecs(120)).isEmpty());
    // The empty address here would mean that the full table had not been released after the quiet
    // minute.
    QCOMPARE(
        tally.add(QStringLiteral("10.2.0.1"), kNoon.addSecs(121)).value_or(MinuteTally::Count{}),
        (MinuteTally::Count{QStringLiteral("10.2.0.1"), 1}));
}

// Each failure doubles the wait up to 16 s, and a queued answer starts its wait after the one
// before it. In the burst the ten answers take 111 s; the line comes at 60, so the last answer is
// 111 - 60 = 51 s away. It counts 9 because the first failure was told at once.
void NetworkNoticesTest::failedLoginsTellTheWait_data()
{
    QTest::addColumn<int>("firstDelayMs");
    // When each failure comes, in seconds.
    QTest::addColumn<QList<int>>("failures");
    QTest::addColumn<QByteArrayList>("lines");

    const QByteArray first = "0 Network login failed once from 10.0.0.5; its answer waits 1 s";
    QTest::newRow("one failure") << 1000 << QList<int>{0} << QByteArrayList{first};
    // The answers go out one after another: 1 + 2 + 4 + 8 + 6 * 16 s from noon.
    QTest::newRow("a burst over parallel connections")
        << 1000 << QList<int>(10, 0)
        << QByteArrayList{first,
                          "60 Network login failed 9 times from 10.0.0.5 in the last minute; "
                          "each answer waits 16 s, the last one queued goes out in 51 s"};
    // The waits are 1, 2 and 4 s, so the last answer is out by 44 s. Nothing is queued at 60, and
    // the line names no remaining time.
    QTest::newRow("slow guessing")
        << 1000 << QList<int>{0, 20, 40}
        << QByteArrayList{first, "60 Network login failed 2 times from 10.0.0.5 in the last "
                                 "minute; each answer waits 4 s"};
    // With a first delay of 0 there is no wait to tell, but the failures are still counted and
    // logged.
    QTest::newRow("not slowed")
        << 0 << QList<int>{0, 1}
        << QByteArrayList{"0 Network login failed once from 10.0.0.5",
                          "60 Network login failed once from 10.0.0.5 in the last minute"};
}

void NetworkNoticesTest::failedLoginsTellTheWait()
{
    QFETCH(int, firstDelayMs);
    QFETCH(QList<int>, failures);
    QFETCH(QByteArrayList, lines);
    LoginThrottle throttle{std::chrono::milliseconds(firstDelayMs)};
    QByteArrayList got;
    for (const int at : std::as_const(failures)) {
        QString text;
        throttle.failed(QStringLiteral("10.0.0.5"), kNoon.addSecs(at), &text);
        if (!text.isEmpty())
            got.append(QByteArray::number(at) + ' ' + text.toUtf8());
    }
    // The failures have all been handed in by now, so in "slow guessing" the time steps back from
    // 40 to 5 here. Asking goes on to 180 to show that no further line follows the one at 60.
    for (int at = 5; at <= 180; at += 5) {
        for (const QString &text : throttle.due(kNoon.addSecs(at)))
            got.append(QByteArray::number(at) + ' ' + text.toUtf8());
    }
    QCOMPARE(got, lines);
}

void NetworkNoticesTest::refusedAndClosedConnectionsAreLogged_data()
{
    QTest::addColumn<int>("connections");
    // What each sends at once; the sweep that closes them (0: none, they go at once).
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("closedAt");
    QTest::addColumn<int>("left");
    QTest::addColumn<QByteArray>("atOnce");
    QTest::addColumn<QByteArray>("aMinuteLater");

    // The expected texts name 20 places, so this cap and those texts have to change together. Five
    // connections too many give one line at once and a count of 4 a minute later.
    const int share = localConfig().caps().perAddress;
    const QByteArray one = "Network: a connection from 127.0.0.1 ";
    const QByteArray some = " connections from 127.0.0.1 ";
    QTest::newRow("its share taken")
        << share + 5 << QByteArray() << 0 << share << one + "refused: its 20 places are taken"
        << "Network: 4" + some + "refused in the last minute: its 20 places are taken";
    QTest::newRow("over-long lines")
        << 3 << QByteArray(2000, 'A') << 0 << 0 << one + "closed: a line longer than 1024 bytes"
        << "Network: 2" + some + "closed in the last minute: a line longer than 1024 bytes";
    QTest::newRow("lines not whole in time")
        << 3 << QByteArray("GET") << 10 << 0
        << one + "closed: a line not whole 10 s after its first byte"
        << "Network: 2" + some +
               "closed in the last minute: a line not whole 10 s after its "
               "first byte";
    QTest::newRow("idle without a login")
        << 3 << QByteArray("NETVER\n") << 30 << 0 << one + "closed: idle for 30 s without a login"
        << "Network: 2" + some + "closed in the last minute: idle for 30 s without a login";
}

void NetworkNoticesTest::refusedAndClosedConnectionsAreLogged()
{
    QFETCH(int, connections);
    QFETCH(QByteArray, bytes);
    QFETCH(int, closedAt);
    QFETCH(int, left);
    QFETCH(QByteArray, atOnce);
    QFETCH(QByteArray, aMinuteLater);
    // The administrator reads them on standard error too.
    QTest::ignoreMessage(QtWarningMsg, atOnce.constData());
    QTest::ignoreMessage(QtWarningMsg, aMinuteLater.constData());
    NetworkUpsServer server(localConfig());
    QVERIFY(server.start());
    server.update(mainsSnapshot());

    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < connections; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        // Connecting is asynchronous; bytes written before the connection stands are buffered and
        // sent once it does.
        sockets.back()->connectToHost(QHostAddress::LocalHost, portOf(server));
        sockets.back()->write(bytes);
    }
    // A socket still connecting is in another state, so it is not mistaken for one the server has
    // closed.
    const auto closed = [&sockets] {
        return int(std::count_if(sockets.cbegin(), sockets.cend(), [](const auto &s) {
            return s->state() == QAbstractSocket::UnconnectedState;
        }));
    };
    // The connections must all be accepted while the clock still stands at noon. The first sweep
    // runs with no time passed, the second one 10 or 30 s later closes them.
    if (closedAt > 0) {
        QTRY_COMPARE(server.connectionCount(), connections);
        server.closeIdleConnections();
        m_clock->advanceSeconds(closedAt);
        server.closeIdleConnections();
    }
    QTRY_COMPARE(closed(), connections - left);
    QCOMPARE(server.connectionCount(), left);

    // At 59 s the held count must not be out yet, and at 60 s it must. In the row with 20
    // connections left open, neither sweep may add a line about those.
    m_clock->advanceSeconds(59);
    server.closeIdleConnections();
    const QByteArray seconds = QByteArray::number(closedAt).rightJustified(2, '0');
    const QByteArray first = "12:00:" + seconds + ' ' + atOnce;
    QCOMPARE(systemLog(), QByteArrayList{first});
    m_clock->advanceSeconds(1);
    server.closeIdleConnections();
    QCOMPARE(systemLog(), (QByteArrayList{first, "12:01:" + seconds + ' ' + aMinuteLater}));
}

QTEST_GUILESS_MAIN(NetworkNoticesTest)
#include "test_NetworkNotices.moc"
