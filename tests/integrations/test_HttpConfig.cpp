// [Http] of platform.ini: off unless it has a listen address, read-only unless it has a user
// and a password both, and each mistake named for the log.
#include "integrations/HttpConfig.h"
#include "platform/PlatformFile.h"
#include "support/TempProgramFolder.h"

#include <QFile>
#include <QTest>

// Writes each row's text as platform.ini in a temporary program folder, with the row's
// permissions, reads it back through PlatformFile::find() and HttpConfig::from(), and compares the
// result. The addresses are compared as text and in order, then come the flags for serving at all,
// for commands and for TLS. A row expects either no problem or exactly one, of which it gives a
// telling part, so a change of the wording around that part does not break the test.
class HttpConfigTest : public QObject
{
    Q_OBJECT
private slots:
    void sections_data();
    void sections();
};

void HttpConfigTest::sections_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QFile::Permissions>("permissions");
    QTest::addColumn<QStringList>("listen");
    QTest::addColumn<bool>("commands");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("problem"); // a part of the one problem; empty for none

    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner;
    const QFile::Permissions everyone = owner | QFile::ReadGroup | QFile::ReadOther;
    // The start that most rows add to; its last line ends in a line break, so that an added key
    // begins on a line of its own.
    const QByteArray listen = "[Http]\r\nListen=127.0.0.1:9199\r\n";
    QTest::newRow("no section: off") << QByteArray("[Ports]\r\nCOM1=/dev/null\r\n") << owner
                                     << QStringList() << false << false << QString();
    QTest::newRow("one address, read-only")
        << listen << owner << QStringList{QStringLiteral("127.0.0.1:9199")} << false << false
        << QString();
    // Three entries give two endpoints, in the order they first appear. The brackets of [::1]:9199
    // belong to the file's notation; the test joins address and port with a plain colon, hence
    // "::1:9199".
    QTest::newRow("two addresses, a repeat left out")
        << QByteArray("[Http]\r\nListen=127.0.0.1:9199, [::1]:9199,127.0.0.1:9199\r\n") << owner
        << QStringList{QStringLiteral("127.0.0.1:9199"), QStringLiteral("::1:9199")} << false
        << false << QString();
    QTest::newRow("a bare port is named")
        << QByteArray("[Http]\r\nListen=9199\r\n") << owner << QStringList() << false << false
        << QStringLiteral("\"9199\" in Listen is not address:port");
    QTest::newRow("user and password: commands")
        << listen + "User=admin\r\nPassword=pw\r\n"
        << owner << QStringList{QStringLiteral("127.0.0.1:9199")} << true << false << QString();
    // Half a login turns off the commands only; the address is kept and the pages are still
    // served.
    QTest::newRow("a password alone stays read-only")
        << listen + "Password=pw\r\n"
        << owner << QStringList{QStringLiteral("127.0.0.1:9199")} << false << false
        << QStringLiteral("User and Password go together");
    // Basic authentication ends the user at the first colon, so "ad:min" with "pw" would arrive as
    // user "ad" and password "min:pw".
    QTest::newRow("a user with a colon stays read-only")
        << listen + "User=ad:min\r\nPassword=pw\r\n"
        << owner << QStringList{QStringLiteral("127.0.0.1:9199")} << false << false
        << QStringLiteral("holds a ':'");
    // The permissions are reported but change nothing else: commands stay enabled.
    QTest::newRow("a password others may read is named")
        << listen + "User=admin\r\nPassword=pw\r\n"
        << everyone << QStringList{QStringLiteral("127.0.0.1:9199")} << true << false
        << QStringLiteral("chmod 600");
    QTest::newRow("a world-readable file without a password is fine")
        << listen << everyone << QStringList{QStringLiteral("127.0.0.1:9199")} << false << false
        << QString();
    QTest::newRow("certificate and key: HTTPS")
        << listen + "Certificate=tls/cert.pem\r\nKey=tls/key.pem\r\n"
        << owner << QStringList{QStringLiteral("127.0.0.1:9199")} << false << true << QString();
    QTest::newRow("a certificate without its key")
        << listen + "Certificate=tls/cert.pem\r\n"
        << owner << QStringList{QStringLiteral("127.0.0.1:9199")} << false << false
        << QStringLiteral("serves plain HTTP");
}

void HttpConfigTest::sections()
{
    QFETCH(QByteArray, text);
    QFETCH(QFile::Permissions, permissions);
    QFETCH(QStringList, listen);
    QFETCH(bool, commands);
    QFETCH(bool, tls);
    QFETCH(QString, problem);
    TempProgramFolder folder;
    QFile f(folder.filePath(QStringLiteral("platform.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    // The text must be out of the write buffer before the file is read by its path below.
    f.close();
    // Set explicitly, since the mode of a new file otherwise depends on the umask of whoever runs
    // the test.
    QVERIFY(f.setPermissions(permissions));

    const HttpConfig config = HttpConfig::from(PlatformFile::find(folder.filePath(QString())));
    QStringList endpoints;
    for (const HttpConfig::Endpoint &e : config.listen)
        endpoints << QStringLiteral("%1:%2").arg(e.address.toString()).arg(e.port);
    QCOMPARE(endpoints, listen);
    QCOMPARE(config.enabled(), !listen.isEmpty());
    QCOMPARE(config.commandsEnabled(), commands);
    QCOMPARE(config.tlsConfigured(), tls);
    if (problem.isEmpty()) {
        QCOMPARE(config.problems, QStringList());
    } else {
        // The size is compared first because QCOMPARE leaves the function on a mismatch, which
        // keeps problems[0] within range.
        QCOMPARE(config.problems.size(), 1);
        QVERIFY2(config.problems[0].contains(problem), qPrintable(config.problems[0]));
    }
    // Relative paths are the program folder's.
    if (tls)
        QCOMPARE(config.certificateFile, folder.filePath(QStringLiteral("tls/cert.pem")));
}

QTEST_GUILESS_MAIN(HttpConfigTest)
#include "test_HttpConfig.moc"
