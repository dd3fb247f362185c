/*
 * Checks how the network server's settings are read from platform.ini, and that a server starts
 * although one of its addresses is taken. The settings tests write the file into a temporary
 * program folder, find it again through PlatformFile and hand it to NetworkServerConfig::from,
 * which reports wrong entries in its list of problems instead of failing. They then compare the
 * fields, the problems and the answers of mayDo. Endpoint parsing is tested apart from any file,
 * and the last test fills in the settings by hand and starts a real server on loopback.
 */
#include "netserver/NetworkServerConfig.h"
#include "netserver/NetworkUpsServer.h"
#include "platform/PlatformFile.h"
#include "support/TempProgramFolder.h"

#include <QFile>
#include <QTcpServer>
#include <QTest>

class NetworkServerConfigTest : public QObject
{
    Q_OBJECT
private slots:
    void endpoints_data();
    void endpoints();
    void load();
    void wrongEntriesAreNamed_data();
    void wrongEntriesAreNamed();
    void rightsAndTheTlsRequirement();
    void readablePasswordsWarn_data();
    void readablePasswordsWarn();
    void unboundAddressIsLoggedAndSkipped();
};

namespace {

// Replaces the whole file, so a test can state its text in one place. The default permissions are
// the owner's alone because a file that holds users and is readable by others adds a problem of
// its own, which would upset the tests that count problems. A failed QVERIFY in here leaves just
// this helper; the calling test is marked as failed but runs on.
void writePlatformIni(const TempProgramFolder &folder, const QByteArray &text,
                      QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QFile f(folder.filePath(QStringLiteral("platform.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    QVERIFY(f.setPermissions(permissions));
}

} // namespace

void NetworkServerConfigTest::endpoints_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::newRow("IPv4 loopback") << "127.0.0.1:3493" << true << "127.0.0.1" << 3493;
    // Blanks around the entry are dropped, which a comma-separated list with blanks after the
    // commas relies on.
    QTest::newRow("IPv4 any") << " 0.0.0.0:3493 " << true << "0.0.0.0" << 3493;
    QTest::newRow("IPv6 in brackets") << "[::1]:3493" << true << "::1" << 3493;
    QTest::newRow("IPv6 any") << "[::]:4000" << true << "::" << 4000;
    // Without brackets this text is itself a valid IPv6 address, so where the address ends and the
    // port begins can't be told; hence the form with brackets is required.
    QTest::newRow("bare IPv6") << "::1:3493" << false << "" << 0;
    QTest::newRow("no port") << "127.0.0.1" << false << "" << 0;
    // One more than 65535, the highest number that fits a 16-bit port.
    QTest::newRow("port too big") << "127.0.0.1:65536" << false << "" << 0;
    // The number 80 would be in range; it is the sign that gets the entry refused.
    QTest::newRow("port with sign") << "127.0.0.1:+80" << false << "" << 0;
    // Just numeric addresses are taken, so reading the settings needs no name lookup.
    QTest::newRow("host name") << "localhost:3493" << false << "" << 0;
    QTest::newRow("unclosed bracket") << "[::1:3493" << false << "" << 0;
}

void NetworkServerConfigTest::endpoints()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, address);
    QFETCH(int, port);
    NetworkServerConfig::Endpoint e;
    // The result is compared for each row, but the endpoint is looked at only after a success, so
    // nothing is demanded of its contents after a refusal.
    QCOMPARE(NetworkServerConfig::parseEndpoint(text, &e), ok);
    if (ok) {
        QCOMPARE(e.address, QHostAddress(address));
        QCOMPARE(int(e.port), port);
    }
}

void NetworkServerConfigTest::load()
{
    TempProgramFolder folder;
    {
        // No platform.ini has been written yet, so these are the defaults: no address to listen
        // on, hence not enabled, and a name and a HostSync that later tests expect again when an
        // entry is wrong.
        const NetworkServerConfig none =
            NetworkServerConfig::from(PlatformFile::find(folder.filePath(QString())));
        QVERIFY(!none.enabled());
        QCOMPARE(none.upsName, QStringLiteral("kestrel"));
        QCOMPARE(none.hostSync, std::chrono::seconds(15));
    }
    // The text mixes what a hand-edited file may hold: CRLF line ends, section and key names in
    // another case, blanks around values, and the first address listed twice.
    writePlatformIni(folder, "[Ports]\r\nCOM1=/dev/null\r\n"
                             "[network]\r\nlisten=127.0.0.1:3493, [::1]:3493,127.0.0.1:3493\r\n"
                             "Name=rack-ups\r\nHostSync=40\r\nCertificate=tls/cert.pem\r\n"
                             "Key=tls/key.pem\r\n"
                             "[NetworkUsers]\r\nmon=secondary:pa:ss\r\nAdmin=Primary: x y \r\n"
                             "[NetworkStages]\r\nnas=600\r\nvms= 300 \r\n");
    const NetworkServerConfig c =
        NetworkServerConfig::from(PlatformFile::find(folder.filePath(QString())));
    QVERIFY(c.enabled());
    QCOMPARE(c.listen.size(), 2);
    QCOMPARE(c.listen[1].address, QHostAddress(QHostAddress::LocalHostIPv6));
    QCOMPARE(c.upsName, QStringLiteral("rack-ups"));
    QCOMPARE(c.hostSync, std::chrono::seconds(40));
    QVERIFY(c.tlsConfigured());
    // A relative path is taken from the program folder, not from the directory the process happens
    // to run in.
    QCOMPARE(c.certificateFile, folder.filePath(QStringLiteral("tls/cert.pem")));
    // Only the first colon separates the role from the password: "secondary:pa:ss" gives the role
    // secondary and the password "pa:ss".
    QCOMPARE(c.users.value(QStringLiteral("mon")).password, QStringLiteral("pa:ss"));
    QCOMPARE(c.users.value(QStringLiteral("Admin")).role, NetworkServerConfig::Role::Primary);
    // The blank right after the colon belongs to the password, while the one at the end of the
    // line is lost: "Primary: x y " gives " x y".
    QCOMPARE(c.users.value(QStringLiteral("Admin")).password, QStringLiteral(" x y"));
    // The stages keep the order of the file, which also fixes the order of the served names below.
    const QList<NetworkServerConfig::Stage> stages{{QStringLiteral("nas"), 600},
                                                   {QStringLiteral("vms"), 300}};
    QCOMPARE(c.stages, stages);
    // The main name comes first and each stage follows as main name, hyphen, stage name. A stage
    // at index i is therefore the served name i + 1.
    QCOMPARE(c.servedNames(),
             QStringList({QStringLiteral("rack-ups"), QStringLiteral("rack-ups-nas"),
                          QStringLiteral("rack-ups-vms")}));
    QCOMPARE(c.problems, QStringList());
}

void NetworkServerConfigTest::wrongEntriesAreNamed_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("named");
    // A good address stands before the wrong one, so the problem has to name the single entry and
    // not the whole value.
    QTest::newRow("listen") << QByteArray("[Network]\nListen=127.0.0.1:3493,nowhere\n")
                            << "\"nowhere\"";
    QTest::newRow("name with a blank") << QByteArray("[Network]\nName=my ups\n") << "\"my ups\"";
    QTest::newRow("host sync") << QByteArray("[Network]\nHostSync=-3\n") << "HostSync \"-3\"";
    QTest::newRow("role") << QByteArray("[NetworkUsers]\nbob=owner:pw\n") << "user \"bob\"";
    QTest::newRow("no password") << QByteArray("[NetworkUsers]\nbob=primary:\n") << "user \"bob\"";
    QTest::newRow("require tls") << QByteArray("[Network]\nRequireTls=yes\n")
                                 << "RequireTls \"yes\"";
    QTest::newRow("rights of nobody known")
        << QByteArray("[NetworkRights]\neve=fsd\n") << "\"eve\", who is not a user";
    QTest::newRow("stage without a number")
        << QByteArray("[NetworkStages]\nnas=soon\n") << "stage \"nas\"";
    QTest::newRow("stage below zero") << QByteArray("[NetworkStages]\nnas=-5\n") << "stage \"nas\"";
    // A day has 86400 seconds; this is the first value beyond it.
    QTest::newRow("stage beyond a day")
        << QByteArray("[NetworkStages]\nnas=86401\n") << "stage \"nas\"";
    QTest::newRow("stage name with a slash")
        << QByteArray("[NetworkStages]\nn/s=60\n") << "stage \"n/s\"";
}

void NetworkServerConfigTest::wrongEntriesAreNamed()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, named);
    TempProgramFolder folder;
    writePlatformIni(folder, ini);
    const NetworkServerConfig c =
        NetworkServerConfig::from(PlatformFile::find(folder.filePath(QString())));
    // Exactly one problem: a wrong entry must neither pass silently nor set off further messages.
    QCOMPARE(c.problems.size(), 1);
    QVERIFY2(c.problems[0].contains(named), qPrintable(c.problems[0]));
    // The rows with a wrong role or an empty password would leave "bob" here if the entry were
    // half accepted. The name and HostSync below likewise fall back to their defaults instead of
    // keeping the wrong value.
    QVERIFY(c.users.isEmpty());
    QCOMPARE(c.upsName, QStringLiteral("kestrel"));
    QCOMPARE(c.hostSync, std::chrono::seconds(15));
}

void NetworkServerConfigTest::rightsAndTheTlsRequirement()
{
    TempProgramFolder folder;
    writePlatformIni(folder, "[Network]\nRequireTls=1\n"
                             "[NetworkUsers]\nops=secondary:pw\nboss=primary:pw\n"
                             "[NetworkRights]\nops=fsd,Beeper.Toggle,reboot\n");
    const NetworkServerConfig c =
        NetworkServerConfig::from(PlatformFile::find(folder.filePath(QString())));
    // The requirement stands although no certificate is configured. The result is a server nobody
    // can log in to, reported as the second problem, rather than one that quietly takes passwords
    // in the clear.
    QVERIFY(c.requireTls);
    // The order matters to the checks below: the unknown right first, then the TLS requirement.
    QCOMPARE(c.problems.size(), 2);
    QVERIFY2(c.problems[0].contains(QStringLiteral("\"reboot\" of user \"ops\"")),
             qPrintable(c.problems[0]));
    QVERIFY2(c.problems[1].contains(QStringLiteral("no user can log in")),
             qPrintable(c.problems[1]));
    // The known rights of the list still hold; the unlisted primary keeps everything.
    QVERIFY(c.mayDo(QStringLiteral("ops"), QStringLiteral("beeper.toggle")));
    QVERIFY(c.mayDo(QStringLiteral("ops"), NetworkServerConfig::FsdRight));
    // Having a list limits a user to it: "shutdown.return" is not among the rights given to ops.
    // The right "Beeper.Toggle" above was found in lower case, so case doesn't count.
    QVERIFY(!c.mayDo(QStringLiteral("ops"), QStringLiteral("shutdown.return")));
    QVERIFY(c.mayDo(QStringLiteral("boss"), QStringLiteral("shutdown.return")));
    // A name that is not among the users has no rights at all, unlike a primary without a list.
    QVERIFY(!c.mayDo(QStringLiteral("stranger"), NetworkServerConfig::FsdRight));
}

void NetworkServerConfigTest::readablePasswordsWarn_data()
{
    QTest::addColumn<int>("permissions");
    QTest::addColumn<bool>("warned");
    QTest::newRow("600") << int(QFile::ReadOwner | QFile::WriteOwner) << false;
    // One read bit beyond the owner's is enough for the warning; the group's and the others' bits
    // are tried separately, so a check of just one of them would fail a row.
    QTest::newRow("640") << int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup) << true;
    QTest::newRow("604") << int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther) << true;
}

void NetworkServerConfigTest::readablePasswordsWarn()
{
    QFETCH(int, permissions);
    QFETCH(bool, warned);
    TempProgramFolder folder;
    writePlatformIni(folder, "[NetworkUsers]\nmon=secondary:pw\n", QFile::Permissions(permissions));
    const NetworkServerConfig c =
        NetworkServerConfig::from(PlatformFile::find(folder.filePath(QString())));
    QCOMPARE(c.problems.size(), warned ? 1 : 0);
    if (warned)
        QVERIFY(c.problems[0].contains(QStringLiteral("chmod 600")));
}

void NetworkServerConfigTest::unboundAddressIsLoggedAndSkipped()
{
    TempProgramFolder folder;
    QTcpServer taken;
    // Port 0 lets the system pick a free port. The socket stays open until the test ends, so the
    // server's attempt to bind the same port has to fail.
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));

    NetworkServerConfig config;
    config.listen = {{QHostAddress(QHostAddress::LocalHost), taken.serverPort()},
                     {QHostAddress(QHostAddress::LocalHost), 0}};
    NetworkUpsServer server(config);
    // Must be set before start(), which gives the warning. It also makes the warning compulsory:
    // the test fails if no matching message comes.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("cannot listen on 127\\.0\\.0\\.1:%1 .*"
                                                           "going on without it")
                                                .arg(taken.serverPort())));
    // One of the two addresses can be bound, and that is enough for a successful start.
    QVERIFY(server.start());
    QCOMPARE(server.listening().size(), 1);
    QVERIFY(server.listening()[0].port != taken.serverPort());
    QVERIFY(readFileBytes(folder.filePath(QStringLiteral("System.log")))
                .contains(QByteArray::number(taken.serverPort())));
}

QTEST_GUILESS_MAIN(NetworkServerConfigTest)
#include "test_NetworkServerConfig.moc"
