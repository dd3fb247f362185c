// The HTTP server as its clients use it: curl for the pages and the commands, promtool for
// the metrics, on loopback (and over TLS with a certificate of the test's own).
#include "ExampleState.h"
#include "HttpClient.h"
#include "integrations/HttpStatusServer.h"
#include "integrations/StatusJson.h"
#include "netserver/NetClient.h"
#include "support/FakeClock.h"
#include "support/NeededTool.h"

#include <QJsonDocument>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Starts a real HttpStatusServer on this machine and asks it from outside, with curl as a child
// process whose wait runs the event loop that the server answers from. Most tests pass
// loopbackConfig() through serve(), which gives back the running server and the URL to ask.
// Accepted commands show up as commandRequested signals, counted by a spy that must be attached
// before the request. The tests of the connection limits use plain sockets instead, since they
// need connections that stay open or requests that stay unfinished.
HttpConfig loopbackConfig(bool commands)
{
    HttpConfig config;
    // Port 0 lets the system pick a free port, so that tests running side by side do not collide;
    // serve() reads the real one back.
    config.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    if (commands) {
        config.user = QStringLiteral("admin");
        // The colon and the space check that the password is taken whole, from the first colon of
        // the credentials to their end.
        config.password = QStringLiteral("s3cret:with colon");
    }
    return config;
}

// A running server and the URL it answers at. The server stops when this goes out of scope; a null
// server means that it did not start, which a test checks before using the rest.
struct Served
{
    std::unique_ptr<HttpStatusServer> server;
    QString base;
};

// Starts a server and gives it its first state. A failed start is logged and returned as an empty
// Served rather than checked here, because QVERIFY only works in functions that return nothing.
Served serve(HttpConfig config, const IntegrationState &state, const char *scheme = "http")
{
    // Taken before the next line moves the configuration away.
    const QHostAddress address = config.listen.value(0).address;
    Served s{std::make_unique<HttpStatusServer>(std::move(config)), QString()};
    QString error;
    if (!s.server->start(&error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    s.server->setState(state);
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + address.toString() + u']'
                             : address.toString();
    s.base =
        QStringLiteral("%1://%2:%3").arg(QLatin1String(scheme), host).arg(s.server->ports()[0]);
    return s;
}

} // namespace

class HttpStatusServerTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void eachPathAnswers_data();
    void eachPathAnswers();
    void theMetricsPassPromtool();
    void theJsonIsTheStateAfterEachChange();
    void commandRules_data();
    void commandRules();
    void commandsFromAnotherMachineNeedTls();
    void aPortInUseIsSaid();
    void oneAddressHoldsNoMoreThanItsShare();
    void connectionsThatHoldAPlaceAreClosed_data();
    void connectionsThatHoldAPlaceAreClosed();
};

// Qt Test calls this before each test function and each data row, so curl is asked for even by the
// tests that use sockets alone.
void HttpStatusServerTest::init()
{
    if (curlProgram().isEmpty())
        SKIP_MISSING_TOOL("curl", "curl");
}

void HttpStatusServerTest::eachPathAnswers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("curlArguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("bodyHolds");

    const QByteArray html = "text/html; charset=utf-8";
    const QByteArray json = "application/json";
    // The line break at the end is part of the match, so that the value is 1 and not merely
    // something that begins with 1.
    QTest::newRow("metrics") << QStringLiteral("/metrics") << QStringList() << 200
                             << QByteArray("text/plain; version=0.0.4; charset=utf-8")
                             << QByteArray("network_ups_tools_ups_status{flag=\"OB\"} 1\n");
    QTest::newRow("status as JSON") << QStringLiteral("/api/v1/status") << QStringList() << 200
                                    << json << QByteArray("\"time_left\":117");
    QTest::newRow("page in English by default")
        << QStringLiteral("/") << QStringList() << 200 << html
        << QByteArray("System Will shutdown after 117 Seconds");
    // A language without a q value weighs 1, so zh-CN comes before zh at 0.9 and en at 0.5.
    QTest::newRow("page in Chinese by Accept-Language")
        << QStringLiteral("/")
        << QStringList{QStringLiteral("-H"),
                       QStringLiteral("Accept-Language: zh-CN,zh;q=0.9,en;q=0.5")}
        << 200 << html << QStringLiteral("警告：系统将在 117 秒后关闭！").toUtf8();
    QTest::newRow("the switch wins over Accept-Language")
        << QStringLiteral("/?lang=en")
        << QStringList{QStringLiteral("-H"), QStringLiteral("Accept-Language: zh-CN")} << 200
        << html << QByteArray("<html lang=\"en\">");
    QTest::newRow("an unknown path") << QStringLiteral("/index.php") << QStringList() << 404 << json
                                     << QByteArray("no such page");
    QTest::newRow("metrics are not posted to")
        << QStringLiteral("/metrics") << QStringList{QStringLiteral("-X"), QStringLiteral("POST")}
        << 405 << json << QByteArray("use GET");
    // With -I curl sends HEAD and reads the headers only. The empty type expected means that the
    // header is absent, for header() gives an empty array then; the empty body text matches
    // anything.
    QTest::newRow("HEAD has no body to misread")
        << QStringLiteral("/metrics") << QStringList{QStringLiteral("-I")} << 405 << QByteArray()
        << QByteArray();
    // The server is read-only in this test, yet the answer is 405 and not 403: the method is
    // judged before the right to send commands.
    QTest::newRow("a command is not a GET")
        << QStringLiteral("/api/v1/command/beeper.toggle") << QStringList() << 405 << json
        << QByteArray("use POST");
}

void HttpStatusServerTest::eachPathAnswers()
{
    QFETCH(QString, path);
    QFETCH(QStringList, curlArguments);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, bodyHolds);
    const Served s = serve(loopbackConfig(false), onBatteryCounting());
    QVERIFY(s.server);
    const HttpAnswer answer = curl(s.base + path, curlArguments);
    QVERIFY2(answer.error.isEmpty(), answer.error.constData());
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.header("content-type"), contentType);
    QVERIFY2(answer.body.contains(bodyHolds), answer.body.constData());
}

// Pipes the metrics of three states through "promtool check metrics", which reads them from its
// standard input and exits with 0 only if it accepts them.
void HttpStatusServerTest::theMetricsPassPromtool()
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    if (promtool.isEmpty())
        SKIP_MISSING_TOOL("promtool", "prometheus");
    // Both shapes the text takes: every value, and the status alone once the shutdown has begun
    // (the UPS no longer read).
    IntegrationState begun = onBatteryCounting();
    begun.shutdown = ShutdownPhase::Begun;
    for (const IntegrationState &state : {onBatteryCounting(), onMains(), begun}) {
        const Served s = serve(loopbackConfig(false), state);
        QVERIFY(s.server);
        const HttpAnswer answer = curl(s.base + QStringLiteral("/metrics"));
        QCOMPARE(answer.status, 200);
        const ToolRun check =
            runTool(promtool, {QStringLiteral("check"), QStringLiteral("metrics")}, answer.body);
        // On failure the message holds both promtool's complaint and the text it complained about.
        QVERIFY2(check.finished && check.exitCode == 0,
                 (check.out + check.err + "\n" + answer.body).constData());
    }
}

void HttpStatusServerTest::theJsonIsTheStateAfterEachChange()
{
    // One server lives through both states, so the second pass shows that a new state replaces
    // what was served for the one before.
    Served s = serve(loopbackConfig(false), onMains());
    QVERIFY(s.server);
    for (const IntegrationState &state : {onMains(), onBatteryCounting()}) {
        s.server->setState(state);
        const HttpAnswer answer = curl(s.base + QStringLiteral("/api/v1/status"));
        QCOMPARE(answer.status, 200);
        // Compared as parsed objects, so spacing and the order of keys do not matter.
        QCOMPARE(QJsonDocument::fromJson(answer.body).object(), StatusJson::object(state));
    }
}

void HttpStatusServerTest::commandRules_data()
{
    QTest::addColumn<bool>("commandsConfigured");
    QTest::addColumn<QStringList>("curlArguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sent");

    const QStringList post{QStringLiteral("-X"), QStringLiteral("POST")};
    const QStringList good{QStringLiteral("-u"), QStringLiteral("admin:s3cret:with colon")};
    // The answer is 403 even with credentials, not 401, since no password would be accepted and a
    // client should not be told to try one.
    QTest::newRow("read-only without a user") << false << post + good << 403 << false;
    QTest::newRow("no credentials") << true << post << 401 << false;
    // "s3cret" is what would be left of the password if it were cut at its own colon.
    QTest::newRow("a wrong password")
        << true << post + QStringList{QStringLiteral("-u"), QStringLiteral("admin:s3cret")} << 401
        << false;
    QTest::newRow("a wrong user") << true
                                  << post + QStringList{QStringLiteral("-u"),
                                                        QStringLiteral("root:s3cret:with colon")}
                                  << 401 << false;
    // The password is right and the answer is still no: a browser adds the credentials it
    // remembers to requests that another site's page makes.
    QTest::newRow("from another site's page")
        << true
        << post + good +
               QStringList{QStringLiteral("-H"), QStringLiteral("Origin: http://evil.example")}
        << 403 << false;
    QTest::newRow("from loopback with the password") << true << post + good << 202 << true;
    // A client that accepts HTML gets 303 instead of 202, which sends the browser back to a page
    // with a GET. HOST is a placeholder, as the port is not known until the server runs.
    QTest::newRow("the status page's own form goes back to it")
        << true
        << post + good +
               QStringList{QStringLiteral("-H"), QStringLiteral("Accept: text/html"),
                           QStringLiteral("-H"), QStringLiteral("Origin: http://HOST")}
        << 303 << true;
}

void HttpStatusServerTest::commandRules()
{
    QFETCH(bool, commandsConfigured);
    QFETCH(QStringList, curlArguments);
    QFETCH(int, status);
    QFETCH(bool, sent);
    const Served s = serve(loopbackConfig(commandsConfigured), onMains());
    QVERIFY(s.server);
    QSignalSpy commands(s.server.get(), &HttpStatusServer::commandRequested);
    curlArguments.replaceInStrings(QStringLiteral("HOST"),
                                   QStringLiteral("127.0.0.1:%1").arg(s.server->ports()[0]));
    const HttpAnswer answer =
        curl(s.base + QStringLiteral("/api/v1/command/beeper.toggle"), curlArguments);
    QVERIFY2(answer.error.isEmpty(), answer.error.constData());
    QCOMPARE(answer.status, status);
    // A refusal must leave no signal behind, and an accepted request must give exactly one.
    QCOMPARE(commands.size(), sent ? 1 : 0);
    if (sent)
        QCOMPARE(commands[0][0].value<UpsCommand>(),
                 UpsCommand::of(UpsCommand::Kind::BeeperToggle));
    // HTTP requires this header with a 401; it is what makes a browser ask for the password.
    if (status == 401)
        QVERIFY(answer.header("www-authenticate").startsWith("Basic realm="));
}

void HttpStatusServerTest::commandsFromAnotherMachineNeedTls()
{
    // An address of this machine's own that is not loopback stands for another machine.
    QHostAddress outside;
    // A connection to one of the machine's own addresses also comes from that address, so the
    // server sees a peer that is not loopback. With several such addresses the last one is used.
    for (const QHostAddress &a : QNetworkInterface::allAddresses())
        if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol)
            outside = a;
    if (outside.isNull())
        QSKIP("this machine has no IPv4 address but loopback");
    if (!tlsInstalled())
        SKIP_MISSING_TOOL("openssl (or Qt's TLS support)", "openssl");

    // The -k lets curl accept a certificate that no known authority signed; it has no effect on
    // the plain HTTP request.
    const QStringList command{QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-u"),
                              QStringLiteral("admin:s3cret:with colon"), QStringLiteral("-k")};
    HttpConfig plain = loopbackConfig(true);
    plain.listen = {{outside, 0}};
    const Served overPlain = serve(plain, onMains());
    QVERIFY(overPlain.server);
    QSignalSpy plainCommands(overPlain.server.get(), &HttpStatusServer::commandRequested);
    const HttpAnswer refused =
        curl(overPlain.base + QStringLiteral("/api/v1/command/test.battery.start.quick"), command);
    // The credentials are right, so the refusal is due to the connection alone, and the body has
    // to tell the user about HTTPS.
    QCOMPARE(refused.status, 403);
    QVERIFY2(refused.body.contains("HTTPS"), refused.body.constData());
    QCOMPARE(plainCommands.size(), 0);
    // Reading needs no password.
    QCOMPARE(curl(overPlain.base + QStringLiteral("/api/v1/status")).status, 200);

    QTemporaryDir dir;
    QVERIFY(makeCertificate(dir, QStringLiteral("server")));
    // Address, user and password stay as they were, so the different outcome below can only come
    // from TLS.
    HttpConfig tls = plain;
    tls.certificateFile = dir.filePath(QStringLiteral("server.pem"));
    tls.keyFile = dir.filePath(QStringLiteral("server.key"));
    const Served overTls = serve(tls, onMains(), "https");
    QVERIFY(overTls.server);
    QSignalSpy tlsCommands(overTls.server.get(), &HttpStatusServer::commandRequested);
    const HttpAnswer accepted =
        curl(overTls.base + QStringLiteral("/api/v1/command/test.battery.start.quick"), command);
    QVERIFY2(accepted.error.isEmpty(), accepted.error.constData());
    QCOMPARE(accepted.status, 202);
    QCOMPARE(tlsCommands.size(), 1);
    QCOMPARE(tlsCommands[0][0].value<UpsCommand>(), UpsCommand::of(UpsCommand::Kind::QuickTest));
}

void HttpStatusServerTest::aPortInUseIsSaid()
{
    // Holds a port for the whole test, so that the server's attempt to listen on the same address
    // and port must fail.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    HttpConfig config = loopbackConfig(false);
    config.listen = {{QHostAddress(QHostAddress::LocalHost), holder.serverPort()}};
    HttpStatusServer server(config);
    QString error;
    QVERIFY(!server.start(&error));
    // The message has to name the address and port, or someone with several Listen entries could
    // not tell which one is taken.
    QVERIFY2(error.contains(QStringLiteral("127.0.0.1:%1").arg(holder.serverPort())),
             qPrintable(error));
}

void HttpStatusServerTest::oneAddressHoldsNoMoreThanItsShare()
{
    const Served s = serve(loopbackConfig(false), onMains());
    QVERIFY(s.server);
    QSignalSpy refused(s.server.get(), &HttpStatusServer::connectionRefused);
    // Sockets can be neither copied nor moved, so the vector holds pointers; they keep the
    // connections open until the test ends.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < HttpConnectionLimits::MaxPerAddress; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, s.server->ports()[0]);
    }
    // connectToHost() only begins to connect, and the server accepts while this wait runs the
    // event loop. Waiting for the full count makes sure that the next socket is the one too many.
    QTRY_COMPARE(s.server->connectionLimits().connectionCount(),
                 HttpConnectionLimits::MaxPerAddress);
    QTcpSocket extra;
    extra.connectToHost(QHostAddress::LocalHost, s.server->ports()[0]);
    QTRY_COMPARE(refused.size(), 1);
    // The refused client is disconnected, not left waiting for an answer.
    QTRY_COMPARE(extra.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(refused[0][1].toString().contains(QStringLiteral("address holds")));
    // The ones it holds are served.
    held[0]->write("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    QTRY_VERIFY(held[0]->bytesAvailable() > 0);
    QVERIFY(held[0]->readAll().startsWith("HTTP/1.1 200"));
}

void HttpStatusServerTest::connectionsThatHoldAPlaceAreClosed_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("closedAfter"); // seconds of the sweeps' clock; 0: at once

    QTest::newRow("one that sends nothing")
        << QByteArray() << int(HttpConnectionLimits::IdleLimit.count());
    // The empty line that ends the headers is missing, so the server goes on waiting for the rest,
    // and the limit for a request applies instead of the one for idling.
    QTest::newRow("a request that never ends") << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\n")
                                               << int(HttpConnectionLimits::RequestTimeout.count());
    // The padding alone is as long as the limit, so the request line and the header's name push it
    // over, and the server need not wait for a sweep to close it.
    QTest::newRow("a request too long to be ours")
        << "GET /metrics HTTP/1.1\r\nX-Pad: " +
               QByteArray(HttpConnectionLimits::MaxRequestBytes, 'a') + "\r\n"
        << 0;
}

void HttpStatusServerTest::connectionsThatHoldAPlaceAreClosed()
{
    QFETCH(QByteArray, sent);
    QFETCH(int, closedAfter);
    // Set up before the server and its connections exist, so that their times are counted on this
    // clock from the start; the loop below moves it by hand.
    FakeClock clock(QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC));
    const Served s = serve(loopbackConfig(false), onMains());
    QVERIFY(s.server);
    HttpConnectionLimits &limits = s.server->connectionLimits();
    // A client that scrapes every 5 s keeps its place throughout.
    QTcpSocket held;
    QTcpSocket busy;
    held.connectToHost(QHostAddress::LocalHost, s.server->ports()[0]);
    busy.connectToHost(QHostAddress::LocalHost, s.server->ports()[0]);
    // Both connections must be counted before anything is sent, so that a count of 1 later on
    // means that one of the two was closed.
    QTRY_COMPARE(limits.connectionCount(), 2);
    held.write(sent);
    if (closedAfter == 0) {
        QTRY_COMPARE(held.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(limits.connectionCount(), 1);
        return;
    }
    // Waits until the server has read the unfinished request; otherwise the clock could move on
    // before the bytes had arrived.
    if (!sent.isEmpty())
        QTRY_COMPARE(limits.unansweredBytes(), qint64(sent.size()));
    // A sweep before any time has passed; the first check in the loop shows that it closed
    // nothing.
    limits.closeIdle();
    // The check comes before the sweep in each round. With a limit of 30 s, held must still be
    // connected at 30, after the sweep at 25, and the sweep at 30 is the one to close it. This
    // needs limits that are multiples of 5, or the last sweep would come too early.
    for (int second = 5; second <= closedAfter; second += 5) {
        clock.advanceSeconds(5);
        busy.write("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
        // Waiting for the answer also runs the event loop, so a connection that the previous sweep
        // closed too early would be noticed in the check below.
        QTRY_VERIFY(busy.bytesAvailable() > 0);
        busy.readAll();
        // Before its time it stays.
        QVERIFY2(held.state() == QAbstractSocket::ConnectedState,
                 qPrintable(QString::number(second)));
        limits.closeIdle();
    }
    // The sweep closes the server's end; the client learns of it only once the event loop runs
    // again.
    QTRY_COMPARE(held.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(busy.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(limits.connectionCount(), 1);
}

QTEST_GUILESS_MAIN(HttpStatusServerTest)
#include "test_HttpStatusServer.moc"
