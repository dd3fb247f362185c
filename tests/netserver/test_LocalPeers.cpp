// The server on a local socket, for the desktops of this machine: a peer is logged in as its own
// user without a password and is a secondary whatever the configured users say, and the NUT
// source follows the server there.
#include "NetClient.h"

#include "config/ServedSettings.h"
#include "netserver/LocalNutListener.h"
#include "netserver/NetCommandHandler.h"
#include "support/TempProgramFolder.h"
#include "upslink/NutSource.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

namespace {

// The service's settings as it serves them: its emergency number is only "set".
ServedSettings servedSettings()
{
    SettingsRecord record;
    // The first ten numbers come back in this order as values in the listing that
    // onlyALocalPeerListsTheSettings_data() expects, from ups.port "2" to dial.options "110".
    // Changing one here means changing it there.
    record.items = {2, 5, 30, 1, 15, 3, 60, 4, 3, 110, 1};
    record.PhoneNumber = QStringLiteral("6609876");
    return ServedSettings::of(record, QStringLiteral("/var/lib/kestrel-monitor/Kestrel.ini"),
                              QStringLiteral("/etc/kestrel-monitor/platform.ini"));
}

// Looks up the effective user in the password database and falls back to the numeric id as text
// when there is no entry. init() gives this name to a configured primary, and that trap only works
// if it is the name the server gives the peer.
QString ownLogin()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::geteuid());
}

// A client on the local socket: each request's whole answer, as NetClient gives it.
class LocalClient
{
public:
    // Waits up to 5 s for the connection but drops the result, so a caller checks connected()
    // before its first request.
    explicit LocalClient(const QString &path)
    {
        m_socket.connectToServer(path);
        (void)m_socket.waitForConnected(5000);
    }
    bool connected() const { return m_socket.state() == QLocalSocket::ConnectedState; }
    // Sends one line and gathers bytes until the answer is whole. After 5 s it returns whatever
    // came, so a missing answer shows up in the caller's comparison. The wait runs the event loop,
    // which the server needs too, as it lives in the same thread.
    QByteArray request(const QByteArray &line)
    {
        m_socket.write(line + '\n');
        QByteArray out;
        (void)QTest::qWaitFor(
            [&] {
                // An ordinary answer is whole at its closing newline, a list only when its last
                // line starts with END LIST. The search starts at size - 2 to step over that
                // closing newline: in "BEGIN LIST X\nEND LIST X\n" it finds the newline at 12 and
                // tests the text from 13 on.
                out += m_socket.readAll();
                return out.endsWith('\n') &&
                       (!out.startsWith("BEGIN LIST") ||
                        out.mid(out.lastIndexOf('\n', out.size() - 2) + 1).startsWith("END LIST"));
            },
            5000);
        return out;
    }

private:
    QLocalSocket m_socket;
};

} // namespace

// Qt Test calls init() before each data row and cleanup() after it, so every row has its own
// server, without logins from an earlier row, and a socket path in a new directory.
class LocalPeers : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void aPeerIsItsOwnUserAndASecondary_data();
    void aPeerIsItsOwnUserAndASecondary();
    void listenReplacesOnlyASocket_data();
    void listenReplacesOnlyASocket();
    void theNutSourceFollowsOverTheSocket();
    void onlyALocalPeerListsTheSettings_data();
    void onlyALocalPeerListsTheSettings();

private:
    QString socketPath() const { return m_dir->filePath(QStringLiteral("ups.sock")); }

    std::unique_ptr<TempProgramFolder> m_folder; // the event log
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<NetworkUpsServer> m_server;
    // Declared after the server it is built on, so that plain member destruction would also take
    // the listener down first.
    std::unique_ptr<LocalNutListener> m_listener;
};

void LocalPeers::init()
{
    m_folder = std::make_unique<TempProgramFolder>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    NetworkServerConfig config = localConfig();
    // No network address is left and start() is not called: clients reach this server only through
    // the listener's socket.
    config.listen.clear();
    // A configured primary of the peer's own name gives the peer nothing: only a password does.
    config.users.insert(ownLogin(), {NetworkServerConfig::Role::Primary, QStringLiteral("pw"), {}});
    m_server = std::make_unique<NetworkUpsServer>(config);
    m_server->update(mainsSnapshot());
    m_server->setLocalSettings(servedSettings().variables());
    m_listener = std::make_unique<LocalNutListener>(*m_server);
    QVERIFY2(m_listener->listen(socketPath()), qPrintable(m_listener->errorString()));
}

void LocalPeers::cleanup()
{
    // The reverse of init(): the listener goes while the server it was given still exists, and the
    // folder of the event log goes last, so anything logged during the teardown still has its
    // place.
    m_listener.reset();
    m_server.reset();
    m_dir.reset();
    m_folder.reset();
}

void LocalPeers::aPeerIsItsOwnUserAndASecondary_data()
{
    QTest::addColumn<QByteArrayList>("requests"); // sent in order; the last one's answer counts
    QTest::addColumn<QByteArray>("answer");
    // What loginCount() must give afterwards: 1 where a row sends LOGIN, else 0. Having a user
    // name from the moment of connecting is not yet a login.
    QTest::addColumn<int>("logins");

    QTest::newRow("logs in without credentials")
        << QByteArrayList{"LOGIN kestrel"} << QByteArray("OK\n") << 1;
    QTest::newRow("reads the UPS") << QByteArrayList{"GET VAR kestrel ups.status"}
                                   << QByteArray("VAR kestrel ups.status \"OL\"\n") << 0;
    QTest::newRow("cannot be someone else")
        << QByteArrayList{"USERNAME admin"} << QByteArray("ERR ALREADY-SET-USERNAME\n") << 0;
    // LOGIN comes first and succeeds, so the refusal of PRIMARY cannot be put down to a missing
    // login. The login still counts afterwards.
    QTest::newRow("not a primary, whatever its name")
        << QByteArrayList{"LOGIN kestrel", "PRIMARY kestrel"} << QByteArray("ERR ACCESS-DENIED\n")
        << 1;
    QTest::newRow("no forced shutdown")
        << QByteArrayList{"FSD kestrel"} << QByteArray("ERR ACCESS-DENIED\n") << 0;
    QTest::newRow("no instant command") << QByteArrayList{"INSTCMD kestrel beeper.toggle"}
                                        << QByteArray("ERR ACCESS-DENIED\n") << 0;
    QTest::newRow("no settings") << QByteArrayList{"SET VAR kestrel ups.delay.shutdown 20"}
                                 << QByteArray("ERR ACCESS-DENIED\n") << 0;
}

void LocalPeers::aPeerIsItsOwnUserAndASecondary()
{
    QFETCH(QByteArrayList, requests);
    QFETCH(QByteArray, answer);
    QFETCH(int, logins);
    LocalClient client(socketPath());
    QVERIFY(client.connected());
    QByteArray last;
    for (const QByteArray &line : requests)
        last = client.request(line);
    QCOMPARE(last, answer);
    QCOMPARE(m_server->loginCount(), logins);
    // This machine's own desktops are no machine to wake.
    QCOMPARE(m_server->loggedInHosts(), QList<QHostAddress>());
}

void LocalPeers::listenReplacesOnlyASocket_data()
{
    QTest::addColumn<bool>("regularFile"); // else a socket an earlier run left
    QTest::addColumn<bool>("listens");
    QTest::newRow("an earlier run's socket") << false << true;
    QTest::newRow("a file of someone's") << true << false;
}

void LocalPeers::listenReplacesOnlyASocket()
{
    QFETCH(bool, regularFile);
    QFETCH(bool, listens);
    const QString path = m_dir->filePath(QStringLiteral("other.sock"));
    if (regularFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
    } else {
        // This listener must be destroyed before the path is tried again, hence the inner scope.
        // The second hard link keeps the socket file alive under another name even if the listener
        // removes its own path on the way out.
        LocalNutListener earlier(*m_server);
        QVERIFY(earlier.listen(path));
        // Gone without removing its socket, as after a crash.
        QVERIFY(::link(QFile::encodeName(path).constData(),
                       QFile::encodeName(path + QStringLiteral(".kept")).constData()) == 0);
    }
    // QFile::rename() does not replace an existing file, so this step also fails if the earlier
    // listener left its path behind. Afterwards the path holds a socket on which nobody listens.
    if (!regularFile)
        QVERIFY(QFile::rename(path + QStringLiteral(".kept"), path));
    LocalNutListener listener(*m_server);
    QCOMPARE(listener.listen(path), listens);
    // A refusal must name the path in its error and leave the file's content as it was.
    if (regularFile) {
        QVERIFY(listener.errorString().contains(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept"));
        return;
    }
    // A true result from listen() is not enough: a login through the path shows that it leads to
    // the new listener and not to the dead socket.
    LocalClient client(path);
    QVERIFY(client.connected());
    QCOMPARE(client.request("LOGIN kestrel"), QByteArray("OK\n"));
}

void LocalPeers::theNutSourceFollowsOverTheSocket()
{
    NutSource source(UpsSourceConfig::forLocalSocket(QStringLiteral("kestrel"), socketPath()));
    source.setLogging(false);
    // The spies and the settings connection are in place before setPortOpen(), so nothing the
    // source emits while it connects is missed.
    QSignalSpy answers(&source, &NutSource::loginAnswered);
    QSignalSpy readings(&source, &NutSource::readingArrived);
    QSignalSpy forced(&source, &NutSource::forcedShutdownRequested);
    QList<ServedSettings> settings;
    connect(&source, &NutSource::servedSettingsArrived, this,
            [&settings](const ServedSettings &s) { settings << s; });
    source.setPortOpen(true);
    QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), 5000);
    QCOMPARE(answers[0][0].toBool(), true);
    QVERIFY(!source.encrypted());
    QCOMPARE(m_server->loginCount(), 1);
    // What the service runs on, once logged in, for the settings dialog.
    QTRY_COMPARE(settings.size(), 1);
    QCOMPARE(settings[0], servedSettings());
    QCOMPARE(settings[0].record.PhoneNumber, QString());
    QVERIFY(settings[0].phoneNumberSet);

    m_server->update(mainsSnapshot(QStringLiteral("10000000")));
    QVERIFY(source.send(UpsCommand::of(UpsCommand::Kind::StatusQuery)));
    // The one query brings exactly one reading, with the failed mains of the snapshot set just
    // before it.
    QTRY_COMPARE(readings.size(), 1);
    QVERIFY(readings[0][0].value<UpsReading>().status.mainsFailed);

    // The server's sequence: the source hears FSD, and the server's wait ends at its logout.
    m_server->beginShutdown();
    // Set by the server's callback. The server may wait 30 s, while QTRY_VERIFY gives up after 5 s
    // by default, so when clear turns true below it is the logout that ended the wait and not its
    // time limit.
    bool clear = false;
    m_server->waitForClientsThen([&clear] { clear = true; }, std::chrono::seconds(30));
    QVERIFY(source.send(UpsCommand::of(UpsCommand::Kind::StatusQuery)));
    QTRY_COMPARE(forced.size(), 1);
    // Hearing FSD is not a logout: the server must go on waiting until the source has said
    // goodbye.
    QVERIFY(!clear);
    bool loggedOut = false;
    source.logout([&loggedOut] { loggedOut = true; });
    QTRY_VERIFY(loggedOut);
    QTRY_VERIFY(clear);
}

void LocalPeers::onlyALocalPeerListsTheSettings_data()
{
    QTest::addColumn<bool>("localPeer");
    QTest::addColumn<QByteArray>("answer");

    // The answer is compared byte for byte, so the order of the settings and the BEGIN and END
    // lines are checked along with the values.
    QTest::newRow("a desktop of this machine")
        << true
        << QByteArray("BEGIN LIST SETTING kestrel\n"
                      "SETTING kestrel ups.port \"2\"\n"
                      "SETTING kestrel battery.life.min \"5\"\n"
                      "SETTING kestrel battery.life.sec \"30\"\n"
                      "SETTING kestrel battery.low.life.min \"1\"\n"
                      "SETTING kestrel battery.low.life.sec \"15\"\n"
                      "SETTING kestrel warning.lead.min \"3\"\n"
                      "SETTING kestrel warning.period.sec \"60\"\n"
                      "SETTING kestrel ups.off.delay \"4\"\n"
                      "SETTING kestrel modem.port \"3\"\n"
                      "SETTING kestrel dial.options \"110\"\n"
                      "SETTING kestrel phone.set \"1\"\n"
                      "SETTING kestrel file.settings \"/var/lib/kestrel-monitor/Kestrel.ini\"\n"
                      "SETTING kestrel file.platform \"/etc/kestrel-monitor/platform.ini\"\n"
                      "END LIST SETTING kestrel\n");
    // Another machine, even a primary with its password, learns nothing of them.
    QTest::newRow("a network client") << false << QByteArray("ERR ACCESS-DENIED\n");
}

// Calls the handler directly, without a socket, so the session state filled in here is all that
// tells a local peer from a network client.
void LocalPeers::onlyALocalPeerListsTheSettings()
{
    QFETCH(bool, localPeer);
    QFETCH(QByteArray, answer);
    NetCommandHandler handler(localConfig());
    handler.setLocalSettings(servedSettings().variables());
    NetSessionState session;
    if (localPeer) {
        // peerUser marks the local peer. The network session leaves it empty and brings a name and
        // password instead.
        session.peerUser = ownLogin();
        session.username = ownLogin();
    } else {
        session.username = QStringLiteral("admin");
        session.password = QStringLiteral("s\"e\\cret");
        // Shows first that these credentials do give primary rights, so the refusal below cannot
        // come from a bad password.
        QCOMPARE(handler.handle(session, "PRIMARY kestrel", {}).reply,
                 QByteArray("OK PRIMARY-GRANTED\n"));
    }
    QCOMPARE(handler.handle(session, "LIST SETTING kestrel", {}).reply, answer);
}

QTEST_GUILESS_MAIN(LocalPeers)
#include "test_LocalPeers.moc"
