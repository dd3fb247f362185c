// The NUT source following this program's own network server: logins, STARTTLS when the
// server offers it, and the certificate checks of CertVerify.
#include "NetClient.h"
#include "support/NeededTool.h"

#include "netserver/NetworkUpsServer.h"
#include "support/FakeClock.h"
#include "support/TempProgramFolder.h"
#include "upslink/NutSource.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Runs both ends of the protocol in one process: a NetworkUpsServer on loopback and a NutSource
// that follows it. Each row ends either in a full round of login, readings and logout or in a
// refusal that is repeated but logged once.
class NutSourceOnOurServer : public QObject
{
    Q_OBJECT
private slots:
    void followsAndChecks_data();
    void followsAndChecks();
};

void NutSourceOnOurServer::followsAndChecks_data()
{
    QTest::addColumn<bool>("serverTls");
    QTest::addColumn<bool>("certVerify");
    QTest::addColumn<QString>("caFile"); // CertPath: "server", "other" or none
    QTest::addColumn<QString>("password");
    // A piece of the expected message, not the whole of it, since the library's own wording may
    // surround it. In rows with a refusal the last column is not compared.
    QTest::addColumn<QString>("refusal"); // empty: followed
    QTest::addColumn<bool>("encrypted");

    QTest::newRow("plain") << false << false << ""
                           << "pass word"
                           << "" << false;
    QTest::newRow("TLS when offered, unchecked") << true << false << ""
                                                 << "pass word"
                                                 << "" << true;
    QTest::newRow("TLS checked against its certificate") << true << true << "server"
                                                         << "pass word"
                                                         << "" << true;
    // The client is given a certificate made separately from the server's, so the one the server
    // presents can't be verified against it.
    QTest::newRow("a certificate that does not verify") << true << true << "other"
                                                        << "pass word"
                                                        << "certificate" << false;
    // Must be refused before the password is used: falling back to a plain connection would defeat
    // the wish for verification.
    QTest::newRow("verification wanted, no TLS offered")
        << false << true << "server"
        << "pass word"
        << "the server offers no TLS (FEATURE-NOT-CONFIGURED)" << false;
    // Differs from the right password in one character, the hyphen in place of the blank.
    QTest::newRow("a wrong password") << false << false << ""
                                      << "pass-word"
                                      << "ACCESS-DENIED" << false;
}

void NutSourceOnOurServer::followsAndChecks()
{
    QFETCH(bool, serverTls);
    QFETCH(bool, certVerify);
    QFETCH(QString, caFile);
    QFETCH(QString, password);
    QFETCH(QString, refusal);
    QFETCH(bool, encrypted);
    // Asked before anything is made or started. A row with just certVerify needs the tool as well,
    // as it points the client at a certificate file.
    if ((serverTls || certVerify) && !tlsInstalled())
        SKIP_MISSING_TOOL("openssl (or Qt's TLS support)", "openssl");

    QTemporaryDir dir;
    NetworkServerConfig serverConfig = localConfig();
    // Both are made whichever the row uses, so that caFile can name either one, even where the
    // server itself has no TLS.
    if (serverTls || certVerify) {
        QVERIFY(makeCertificate(dir, QStringLiteral("server")));
        QVERIFY(makeCertificate(dir, QStringLiteral("other")));
    }
    if (serverTls) {
        serverConfig.certificateFile = dir.filePath(QStringLiteral("server.pem"));
        serverConfig.keyFile = dir.filePath(QStringLiteral("server.key"));
    }
    NetworkUpsServer server(serverConfig);
    QVERIFY(server.start());
    // Gives the server readings to serve before the client connects; the values compared at the
    // end come from here.
    server.update(mainsSnapshot());

    // Built only after start(), since the port is known from the running server.
    UpsSourceConfig config;
    QVERIFY(UpsSourceConfig::parseMonitor(
        QStringLiteral("kestrel@127.0.0.1:%1").arg(portOf(server)), &config));
    config.user = QStringLiteral("mon");
    config.password = password;
    config.certVerify = certVerify;
    if (!caFile.isEmpty())
        config.certPath = dir.filePath(caFile + QStringLiteral(".pem"));
    TempProgramFolder folder;
    // A clock that moves just when told, so that minutes between polls cost no real time.
    FakeClock clock(QDateTime(QDate(2024, 3, 1), QTime(12, 0)));
    NutSource source(config);
    // Both spies are attached before the port is opened, as the login starts from there.
    QSignalSpy answers(&source, &NutSource::loginAnswered);
    QSignalSpy readings(&source, &NutSource::readingArrived);
    source.setPortOpen(true);
    QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), 10000);

    if (!refusal.isEmpty()) {
        QCOMPARE(answers[0][0].toBool(), false);
        QVERIFY2(answers[0][1].toString().contains(refusal), qPrintable(answers[0][1].toString()));
        QVERIFY(!source.loggedIn());
        // Tried again at each poll, and logged once: what fails first on a connection, not what
        // follows from it (the handshake's failure after the certificate), even minutes apart.
        for (int poll = 2; poll <= 4; ++poll) {
            clock.advanceSeconds(int(ChangeNotice::Quiet.count()));
            QVERIFY(source.send(UpsCommand::of(UpsCommand::Kind::StatusQuery)));
            QTRY_VERIFY_WITH_TIMEOUT(answers.size() >= poll, 10000);
        }
        const QByteArray log = readFileBytes(folder.filePath(QStringLiteral("System.log")));
        // At least four refusals, one line: the same failure is not written again even after the
        // quiet time.
        QVERIFY2(log.count(" NUT ") == 1, log.constData());
        return;
    }
    QCOMPARE(answers[0][0].toBool(), true);
    QCOMPARE(source.encrypted(), encrypted);
    // The source's login is one the server counts, so a server shutting down would wait for it.
    QCOMPARE(server.loginCount(), 1);
    QVERIFY(source.send(UpsCommand::of(UpsCommand::Kind::StatusQuery)));
    // Exactly one reading for one status query.
    QTRY_COMPARE(readings.size(), 1);
    const UpsReading r = readings[0][0].value<UpsReading>();
    QCOMPARE(r.value(UpsReading::InputVoltage), std::optional<float>(220.5f));
    QCOMPARE(r.value(UpsReading::Load), std::optional<float>(45.0f));
    QVERIFY(!r.status.mainsFailed);
    // The information of that list, after the handler that asked for it.
    QVERIFY(source.send(UpsCommand::of(UpsCommand::Kind::InformationQuery)));
    QTRY_COMPARE(readings.size(), 2);
    QCOMPARE(readings[1][0].value<UpsReading>().information.version, QStringLiteral("V2.1"));

    bool loggedOut = false;
    // The logout is finished when the callback runs, not when the call returns. The server learns
    // of it on its own side, so its count is waited for separately.
    source.logout([&loggedOut] { loggedOut = true; });
    QTRY_VERIFY(loggedOut);
    QTRY_COMPARE(server.loginCount(), 0);
}

QTEST_GUILESS_MAIN(NutSourceOnOurServer)
#include "test_NutSourceOnOurServer.moc"
