// The real program, the desktop one and the service alike, serves [Http] on the simulated UPS:
// the JSON and the metrics say what the window shows, at once after a mains failure, and a
// command asked for over HTTP reaches the UPS line.
#include "MonitorHarness.h"
#include "NutServer.h"
#include "integrations/HttpClient.h"
#include "support/NeededTool.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// COM1, 10 min battery, English.
const QByteArray kSettingsCom1 = "1,10,0,3,0,2,30,0,2,0,\"\",0\r\n";

// Call this before the program starts. It adds an [Http] section to the harness's platform.ini,
// and the user and password written here are the ones the POST in the test sends.
bool serveHttp(const MonitorHarness &h, quint16 port)
{
    QFile platform(h.programFolder() + QStringLiteral("/platform.ini"));
    // Append keeps the entries the harness has already put in the file; the new section goes after
    // them.
    if (!platform.open(QIODevice::Append))
        return false;
    platform.write(QStringLiteral("[Http]\r\nListen=127.0.0.1:%1\r\nUser=admin\r\nPassword=pw\r\n")
                       .arg(port)
                       .toUtf8());
    platform.close();
    // The file now holds a password, so only its owner may read or write it.
    return platform.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// A status other than 200, or a body that is not a JSON object, gives an empty object, so a caller
// that polls finds its keys absent and tries again.
QJsonObject statusJson(quint16 port)
{
    const HttpAnswer answer = curl(QStringLiteral("http://127.0.0.1:%1/api/v1/status").arg(port));
    return answer.status == 200 ? QJsonDocument::fromJson(answer.body).object() : QJsonObject();
}

} // namespace

class HttpStatus : public QObject
{
    Q_OBJECT
private slots:
    void theJsonAndMetricsFollowTheUps_data();
    void theJsonAndMetricsFollowTheUps();
};

void HttpStatus::theJsonAndMetricsFollowTheUps_data()
{
    QTest::addColumn<bool>("service");
    QTest::newRow("the desktop program") << false;
    QTest::newRow("the service") << true;
}

void HttpStatus::theJsonAndMetricsFollowTheUps()
{
    QFETCH(bool, service);
    if (curlProgram().isEmpty())
        SKIP_MISSING_TOOL("curl", "curl");
    MonitorHarness h;
    if (service)
        h.useServiceMode();
    const quint16 port = NutServer::freeLoopbackPort();
    QVERIFY(serveHttp(h, port));
    QVERIFY(h.startConnected(kSettingsCom1));

    QJsonObject json;
    // isNull() is true only for an explicit JSON null and false for an absent key, so it is the
    // link check that rejects the empty object of a failed request.
    QVERIFY(QTest::qWaitFor(
        [&] {
            json = statusJson(port);
            return json.value(QStringLiteral("link")) == QStringLiteral("connected") &&
                   !json.value(QStringLiteral("reading"))
                        .toObject()
                        .value(QStringLiteral("input_voltage"))
                        .isNull();
        },
        10000));
    // What the window shows, in the same digits.
    const QHash<QString, QString> s = h.status();
    const QJsonObject reading = json.value(QStringLiteral("reading")).toObject();
    // QString::number drops trailing zeros, so 220.0 in the JSON becomes "220", the form the label
    // has.
    QCOMPARE(QString::number(reading.value(QStringLiteral("input_voltage")).toDouble()),
             s.value(QStringLiteral("Label2(0)")));
    QCOMPARE(QString::number(reading.value(QStringLiteral("input_frequency")).toDouble()),
             s.value(QStringLiteral("Label2(4)")));
    QCOMPARE(json.value(QStringLiteral("source")).toString(), QStringLiteral("COM1"));

    h.simulatorCommand("mains-fail");
    // toInt() gives 0 for a null or absent time, so the wait goes on until a real number comes.
    // json keeps the answer that ended the wait, and the mains_failed check below reads that same
    // one.
    QVERIFY(QTest::qWaitFor(
        [&] {
            json = statusJson(port);
            // The time left comes with the countdown's first second counted.
            return json.value(QStringLiteral("shutdown")) == QStringLiteral("counting") &&
                   json.value(QStringLiteral("time_left")).toInt() > 0;
        },
        10000));
    QVERIFY(json.value(QStringLiteral("power"))
                .toObject()
                .value(QStringLiteral("mains_failed"))
                .toBool());
    const HttpAnswer metrics = curl(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port));
    // The newline in the pattern pins the value to exactly 1; "10" would not match.
    QVERIFY2(metrics.body.contains("network_ups_tools_ups_status{flag=\"OB\"} 1\n"),
             metrics.body.constData());
    // Only the presence of the timer is checked, as its value changes while the countdown runs.
    QVERIFY2(metrics.body.contains("network_ups_tools_ups_timer_shutdown "),
             metrics.body.constData());

    // The beeper's "Q" on the line, asked for from loopback with the password.
    const int before = h.upsReceived("Q\r");
    const HttpAnswer asked =
        curl(QStringLiteral("http://127.0.0.1:%1/api/v1/command/beeper.toggle").arg(port),
             {QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-u"),
              QStringLiteral("admin:pw")});
    QCOMPARE(asked.status, 202);
    // The 202 says only that the command was accepted, so the line is watched for up to 5 s for
    // one more "Q".
    QVERIFY(QTest::qWaitFor([&] { return h.upsReceived("Q\r") == before + 1; }, 5000));
    QVERIFY(h.readFile(QStringLiteral("System.log"))
                .contains("Asked for over HTTP by admin@127.0.0.1"));
    QCOMPARE(h.terminateMonitor(), 0);
}

QTEST_MAIN(HttpStatus)
#include "test_http_status.moc"
