// Who may do what, how guessing is slowed down, and what the event log notes of it.
#include "NetClient.h"
#include "platform/PlatformFile.h"
#include "support/FakeClock.h"
#include "support/TempProgramFolder.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Each test writes a platform.ini, builds a real server from it on a free loopback port, and talks
// to it through NetClient within one event loop. The time is that of a FakeClock, which stands
// still until a test advances it, so the times in the log can be compared exactly. After advancing
// it, a test calls releaseHeldAnswers() or closeIdleConnections() itself to make the server act on
// the new time. The event log is read back from the same temporary folder.
const QDateTime kNoon(QDate(2024, 3, 1), QTime(12, 0));

// Builds one record as System.log holds it: a quote and a newline, date, time and text, then the
// closing quote and CR LF. The date is written out and has to stay that of kNoon, so a test that
// ran past midnight would not match.
QByteArray logRecord(const QByteArray &time, const QByteArray &text)
{
    return "\"\n2024-03-01 " + time + ' ' + text + "\"\r\n";
}

// Nothing comes while the loop runs for a moment (the server runs in it too).
bool silent(NetClient &client)
{
    QTest::qWait(100);
    // This also takes in whatever had arrived, so the check eats the bytes it finds.
    return client.socket().readAll().isEmpty();
}

} // namespace

class NetworkAccessTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void rights_data();
    void rights();
    void failedLoginsAreSlowedPerAddress();
    void parallelFailedLoginsOfOneAddressAreAnsweredInTurn();
    void theLogNotesLoginsCommandsAndFsd();

private:
    // The server from a platform.ini in the program folder, as the program loads it.
    std::unique_ptr<NetworkUpsServer> serverFrom(const QByteArray &platformIni,
                                                 std::chrono::milliseconds loginFailureDelay);
    // Read from the disk at every call, so a test can poll it until a record appears.
    QByteArray systemLog() const
    {
        return readFileBytes(m_folder->filePath(QStringLiteral("System.log")));
    }

    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<FakeClock> m_clock;
};

void NetworkAccessTest::init()
{
    m_folder = std::make_unique<TempProgramFolder>();
    m_clock = std::make_unique<FakeClock>(kNoon);
}

void NetworkAccessTest::cleanup()
{
    // The servers are locals of the test functions and are gone by now, so none outlives the clock
    // or the folder.
    m_clock.reset();
    m_folder.reset();
}

// Loads the text through PlatformFile as a real file, then overrides the address and the delay. It
// returns null when the file cannot be written or the server does not start, so each test checks
// the pointer before using it.
std::unique_ptr<NetworkUpsServer>
NetworkAccessTest::serverFrom(const QByteArray &platformIni,
                              std::chrono::milliseconds loginFailureDelay)
{
    QFile f(m_folder->filePath(QStringLiteral("platform.ini")));
    if (!f.open(QIODevice::WriteOnly) || f.write(platformIni) != platformIni.size())
        return nullptr;
    // Closing flushes the text to the disk before PlatformFile::find() looks for it.
    f.close();
    // The file holds passwords, so only its owner may read it.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    NetworkServerConfig config =
        NetworkServerConfig::from(PlatformFile::find(m_folder->filePath(QString())));
    // Replaces whatever the Listen line gave. Port 0 lets the system choose a free port, which the
    // tests then get from portOf().
    config.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    config.loginFailureDelay = loginFailureDelay;
    auto server = std::make_unique<NetworkUpsServer>(config);
    if (!server->start())
        return nullptr;
    server->update(mainsSnapshot());
    return server;
}

// "Listed" means having an entry under NetworkRights in the file that rights() writes. Without one
// the role decides: admin may act, mon may not. With one the entry alone decides: tester, a
// secondary, may send FSD, while racker, a primary, may not.
void NetworkAccessTest::rights_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    const QByteArray beeper = "INSTCMD kestrel beeper.toggle";
    const QByteArray quickTest = "INSTCMD kestrel test.battery.start.quick";
    const QByteArray fsd = "FSD kestrel";
    const QByteArray set = "SET VAR kestrel ups.load 10";
    const QByteArray ok = "OK\n";
    const QByteArray denied = "ERR ACCESS-DENIED\n";

    QTest::newRow("unlisted primary: commands") << QByteArray("admin") << beeper << ok;
    QTest::newRow("unlisted primary: fsd")
        << QByteArray("admin") << fsd << QByteArray("OK FSD-SET\n");
    // READONLY instead of ACCESS-DENIED shows that the right to set was there and that the
    // variable itself cannot be changed.
    QTest::newRow("unlisted primary: set")
        << QByteArray("admin") << set << QByteArray("ERR READONLY\n");
    QTest::newRow("unlisted secondary: commands") << QByteArray("mon") << beeper << denied;
    QTest::newRow("unlisted secondary: fsd") << QByteArray("mon") << fsd << denied;
    QTest::newRow("unlisted secondary: set") << QByteArray("mon") << set << denied;
    QTest::newRow("listed primary: its command") << QByteArray("racker") << beeper << ok;
    QTest::newRow("listed primary: another command") << QByteArray("racker") << quickTest << denied;
    QTest::newRow("listed primary: no fsd") << QByteArray("racker") << fsd << denied;
    QTest::newRow("listed secondary: its command") << QByteArray("tester") << quickTest << ok;
    QTest::newRow("listed secondary: fsd")
        << QByteArray("tester") << fsd << QByteArray("OK FSD-SET\n");
    QTest::newRow("listed secondary: another command") << QByteArray("tester") << beeper << denied;
    QTest::newRow("listed secondary: set")
        << QByteArray("tester") << set << QByteArray("ERR READONLY\n");
    QTest::newRow("empty list: nothing") << QByteArray("nobody") << beeper << denied;
    QTest::newRow("empty list: no fsd") << QByteArray("nobody") << fsd << denied;
}

void NetworkAccessTest::rights()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    // The blanks in tester's entry belong to the case: the names must match without them. The
    // empty entry of nobody must grant nothing, instead of falling back on the primary role.
    const auto server = serverFrom("[Network]\r\nListen=127.0.0.1:0\r\n"
                                   "[NetworkUsers]\r\nadmin=primary:pw\r\nmon=secondary:pw\r\n"
                                   "racker=primary:pw\r\ntester=secondary:pw\r\n"
                                   "nobody=primary:pw\r\n"
                                   "[NetworkRights]\r\nracker=beeper.toggle\r\n"
                                   "tester = FSD, test.battery.start.quick ,set\r\nnobody=\r\n",
                                   std::chrono::milliseconds(0));
    QVERIFY(server);
    QSignalSpy sent(server.get(), &NetworkUpsServer::instantCommand);
    QSignalSpy forced(server.get(), &NetworkUpsServer::forcedShutdownRequested);

    NetClient client(portOf(*server));
    QVERIFY(client.logIn(user, "pw"));
    QCOMPARE(client.request(request), reply);
    const bool acted = reply.startsWith("OK");
    // The reply alone does not prove the effect: an accepted command or FSD must raise exactly one
    // signal, and a refused request none.
    QCOMPARE(sent.count() + forced.count(), acted && !request.startsWith("SET") ? 1 : 0);
}

void NetworkAccessTest::failedLoginsAreSlowedPerAddress()
{
    const auto server = serverFrom("[Network]\r\nListen=127.0.0.1:0\r\n"
                                   "[NetworkUsers]\r\nmon=secondary:right\r\n",
                                   std::chrono::milliseconds(1000));
    QVERIFY(server);
    const quint16 port = portOf(*server);
    NetClient guesser(port);
    NetClient sameHost(port);
    // Another loopback address makes this client a different host to the server, which counts
    // failures by address.
    NetClient otherHost(port, QHostAddress(QStringLiteral("127.0.0.2")));
    // logIn() succeeds with a wrong password too. The password is judged only when the LOGIN
    // request comes.
    QVERIFY(guesser.logIn("mon", "wrong"));
    QVERIFY(sameHost.logIn("mon", "wrong-too"));
    QVERIFY(otherHost.logIn("mon", "right"));

    // What follows the refused login waits behind its answer.
    guesser.socket().write("LOGIN kestrel\nNETVER\n");
    QTRY_VERIFY(systemLog().contains(
        logRecord("12:00:00", "Network login failed once from 127.0.0.1; its answer waits 1 s")));
    QVERIFY(silent(guesser));
    // Another host is not held up.
    QCOMPARE(otherHost.request("LOGIN kestrel"), QByteArray("OK\n"));

    m_clock->advanceSeconds(1);
    server->releaseHeldAnswers();
    // The refusal and the answer to the NETVER queued behind it come out together, in the order
    // asked.
    QCOMPARE(guesser.answer(), QByteArray("ERR ACCESS-DENIED\n1.3\n"));

    // A second connection of the same host waits its turn, and twice as long.
    sameHost.socket().write("LOGIN kestrel\n");
    QVERIFY(silent(sameHost));
    // This failure came at 12:00:01 and waits 2 s. At 12:00:02 it must still be silent, and the
    // next step to 12:00:03 lets the refusal out.
    m_clock->advanceSeconds(1);
    server->releaseHeldAnswers();
    QVERIFY(silent(sameHost));
    m_clock->advanceSeconds(1);
    server->releaseHeldAnswers();
    QCOMPARE(sameHost.answer(), QByteArray("ERR ACCESS-DENIED\n"));

    // The log notes the failures of a minute once, with their count and the wait now.
    QCOMPARE(systemLog().count("Network login failed"), 1);
    // From 12:00:03 to 12:01:03. The first failure was logged when it happened, so the summary
    // counts only the second one and gives its wait of 2 s.
    m_clock->advanceSeconds(60);
    server->closeIdleConnections();
    QVERIFY2(systemLog().endsWith(logRecord("12:01:03", "Network login failed once from "
                                                        "127.0.0.1 in the last minute; each "
                                                        "answer waits 2 s")),
             systemLog().constData());
    QCOMPARE(systemLog().count("Network login failed"), 2);

    // After a quiet minute the host starts again from the short delay. Its connections
    // without a login have been closed meanwhile.
    m_clock->advanceSeconds(60);
    server->closeIdleConnections();
    QVERIFY(guesser.closedByServer());
    // Were the earlier failures still counted, this refusal would wait 4 s. Coming after 1 s, it
    // shows that the doubling has started over.
    NetClient later(port);
    QVERIFY(later.logIn("mon", "wrong"));
    later.socket().write("LOGIN kestrel\n");
    QVERIFY(silent(later));
    m_clock->advanceSeconds(1);
    server->releaseHeldAnswers();
    QCOMPARE(later.answer(), QByteArray("ERR ACCESS-DENIED\n"));
}

void NetworkAccessTest::parallelFailedLoginsOfOneAddressAreAnsweredInTurn()
{
    const auto server = serverFrom("[Network]\r\nListen=127.0.0.1:0\r\n"
                                   "[NetworkUsers]\r\nmon=secondary:right\r\n",
                                   std::chrono::milliseconds(1000));
    QVERIFY(server);
    std::vector<std::unique_ptr<NetClient>> guessers;
    for (int i = 0; i < 3; ++i) {
        guessers.push_back(std::make_unique<NetClient>(portOf(*server)));
        QVERIFY(guessers.back()->logIn("mon", "wrong"));
    }
    // All three fail at the same moment; what each sent after its LOGIN waits behind the
    // refusal, so the server holds one NETVER per connection until it answers.
    const QByteArray held = "NETVER\n";
    for (const auto &g : guessers)
        g->socket().write("LOGIN kestrel\n" + held);
    // The LOGIN lines are already taken, so only the NETVER lines count: 3 times 7 bytes, 21 in
    // all. Reaching that number also shows that all three failures are registered before the clock
    // moves.
    QTRY_COMPARE(server->bufferedBytes(), qint64(3 * held.size()));

    // One after another, each waiting twice as long as the one before: 1 s, then 2 s more,
    // then 4 s more. Answered in parallel they would all be out by 4 s.
    const int stillHeldAt[] = {2, 2, 1, 1, 1, 1, 0};
    // The refusals fall due at 1 s, at 1 + 2 = 3 s and at 3 + 4 = 7 s, so the held bytes go from
    // 21 to 14, then to 7, then to 0. Checking every second catches an answer that comes too early
    // as well as one too late.
    for (int second = 1; second <= 7; ++second) {
        m_clock->advanceSeconds(1);
        server->releaseHeldAnswers();
        QVERIFY2(server->bufferedBytes() == stillHeldAt[second - 1] * held.size(),
                 qPrintable(QStringLiteral("at %1 s").arg(second)));
    }
    const QByteArray answer = "ERR ACCESS-DENIED\n1.3\n";
    for (const auto &g : guessers) {
        // The two lines may arrive in separate reads, so wait for the full length before taking
        // them.
        QTRY_VERIFY(g->socket().bytesAvailable() >= answer.size());
        QCOMPARE(g->socket().readAll(), answer);
    }
}

void NetworkAccessTest::theLogNotesLoginsCommandsAndFsd()
{
    const auto server = serverFrom("[Network]\r\nListen=127.0.0.1:0\r\n"
                                   "[NetworkUsers]\r\nadmin=primary:pw\r\nmon=secondary:pw\r\n",
                                   std::chrono::milliseconds(0));
    QVERIFY(server);
    NetClient follower(portOf(*server));
    QVERIFY(follower.logIn("mon", "pw"));
    QCOMPARE(follower.request("LOGIN kestrel"), QByteArray("OK\n"));
    // Refused and read-only requests are not noted.
    QCOMPARE(follower.request("INSTCMD kestrel beeper.toggle"), QByteArray("ERR ACCESS-DENIED\n"));
    QCOMPARE(follower.request("GET VAR kestrel ups.status"),
             QByteArray("VAR kestrel ups.status \"OL\"\n"));

    // Moves the admin's records to 12:00:05, so the log shows that each one carries the time of
    // its own event.
    m_clock->advanceSeconds(5);
    NetClient admin(portOf(*server), QHostAddress(QStringLiteral("127.0.0.3")));
    QVERIFY(admin.logIn("admin", "pw"));
    QCOMPARE(admin.request("INSTCMD kestrel test.battery.start.quick"), QByteArray("OK\n"));
    QCOMPARE(admin.request("FSD kestrel"), QByteArray("OK FSD-SET\n"));

    // The whole log is compared, not searched, so a record for the refused command or for the read
    // would fail here.
    QCOMPARE(systemLog(), logRecord("12:00:00", "Network login by mon@127.0.0.1") +
                              logRecord("12:00:05", "Network command test.battery.start.quick by "
                                                    "admin@127.0.0.3") +
                              logRecord("12:00:05", "Network FSD by admin@127.0.0.3"));
}

QTEST_GUILESS_MAIN(NetworkAccessTest)
#include "test_NetworkAccess.moc"
