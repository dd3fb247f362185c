// Who may ask for a UPS command over HTTP: read-only without a user, and with one only with
// its password, over TLS or from loopback, never from another site's page.
#include "integrations/HttpCommandAccess.h"

#include <QTest>

using Verdict = HttpCommandAccess::Verdict;

Q_DECLARE_METATYPE(HttpCommandAccess::Verdict)

namespace {

QByteArray basic(const QByteArray &userAndPassword)
{
    return "Basic " + userAndPassword.toBase64();
}

} // namespace

class HttpCommandAccessTest : public QObject
{
    Q_OBJECT
private slots:
    void decide_data();
    void decide();
};

void HttpCommandAccessTest::decide_data()
{
    QTest::addColumn<bool>("configured");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<Verdict>("verdict");

    const QString loopback = QStringLiteral("127.0.0.1");
    const QString lan = QStringLiteral("192.168.1.20");
    // The password has a colon of its own, so only a cut at the first colon gives "admin" and
    // "pa:ss"; a cut at the last would give "admin:pa" and "ss".
    const QByteArray good = basic("admin:pa:ss");
    // Encryption, loopback and the right password together do not help here: without a configured
    // user the answer is CommandsOff.
    QTest::newRow("no user configured")
        << false << true << loopback << good << QByteArray() << Verdict::CommandsOff;
    QTest::newRow("loopback with the password")
        << true << false << loopback << good << QByteArray() << Verdict::Allowed;
    QTest::newRow("IPv6 loopback")
        << true << false << QStringLiteral("::1") << good << QByteArray() << Verdict::Allowed;
    // A socket that listens for IPv6 and IPv4 at once reports an IPv4 peer in this form, so it has
    // to count as loopback too.
    QTest::newRow("IPv4-mapped loopback") << true << false << QStringLiteral("::ffff:127.0.0.1")
                                          << good << QByteArray() << Verdict::Allowed;
    QTest::newRow("plain HTTP from the network, even with the password")
        << true << false << lan << good << QByteArray() << Verdict::NeedsTlsOrLoopback;
    QTest::newRow("TLS from the network")
        << true << true << lan << good << QByteArray() << Verdict::Allowed;
    QTest::newRow("the scheme's name in any case")
        << true << false << loopback << "bAsIc " + QByteArray("admin:pa:ss").toBase64()
        << QByteArray() << Verdict::Allowed;
    QTest::newRow("no credentials")
        << true << true << lan << QByteArray() << QByteArray() << Verdict::BadCredentials;
    QTest::newRow("the password cut at its colon")
        << true << true << lan << basic("admin:pa") << QByteArray() << Verdict::BadCredentials;
    // This one and the row before differ from the password only in length, so a comparison of a
    // common prefix would let one of them through.
    QTest::newRow("a longer password")
        << true << true << lan << basic("admin:pa:ss2") << QByteArray() << Verdict::BadCredentials;
    QTest::newRow("another user") << true << true << lan << basic("root:pa:ss") << QByteArray()
                                  << Verdict::BadCredentials;
    QTest::newRow("no colon at all")
        << true << true << lan << basic("adminpa") << QByteArray() << Verdict::BadCredentials;
    // The percent sign is not in the base64 alphabet, so no user and password come out of this
    // value.
    QTest::newRow("not base64") << true << true << lan << QByteArray("Basic %%%%") << QByteArray()
                                << Verdict::BadCredentials;
    QTest::newRow("another scheme")
        << true << true << lan << "Bearer " + QByteArray("admin:pa:ss").toBase64() << QByteArray()
        << Verdict::BadCredentials;
    // The origin matches the host that decide() puts in the request; the rows above leave it
    // empty, as clients other than browsers do.
    QTest::newRow("the page's own origin")
        << true << false << loopback << good << QByteArray("http://127.0.0.1:9199")
        << Verdict::Allowed;
    QTest::newRow("another site's page")
        << true << false << loopback << good << QByteArray("https://evil.example")
        << Verdict::OtherSite;
    // The port is part of an origin: 8080 against the host's 9199 makes it another site.
    QTest::newRow("the same host on another port")
        << true << false << loopback << good << QByteArray("http://127.0.0.1:8080")
        << Verdict::OtherSite;
    QTest::newRow("an opaque origin")
        << true << false << loopback << good << QByteArray("null") << Verdict::OtherSite;
}

void HttpCommandAccessTest::decide()
{
    QFETCH(bool, configured);
    QFETCH(bool, encrypted);
    QFETCH(QString, peer);
    QFETCH(QByteArray, authorization);
    QFETCH(QByteArray, origin);
    QFETCH(Verdict, verdict);
    HttpConfig config;
    if (configured) {
        config.user = QStringLiteral("admin");
        config.password = QStringLiteral("pa:ss");
    }
    const HttpCommandAccess::Request request{encrypted, QHostAddress(peer), authorization, origin,
                                             QByteArray("127.0.0.1:9199")};
    QCOMPARE(HttpCommandAccess::decide(config, request), verdict);
}

QTEST_GUILESS_MAIN(HttpCommandAccessTest)
#include "test_HttpCommandAccess.moc"
