// The service publishing to Debian's mosquitto broker, read back with mosquitto_sub.
#include "MonitorHarness.h"

#include "support/FileBytes.h"
#include "support/MosquittoBroker.h"
#include "support/NeededTool.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// COM1; 10 min of battery, so no countdown ends within a test.
const QByteArray kSettingsLongBattery = "1,10,0,3,0,2,30,2,2,0,\"\",0\r\n";
const QString kPrefix = QStringLiteral("kestrel/e2e/kestrel");

QByteArray heldPayload(const MosquittoBroker &broker, const QString &topic)
{
    for (const QString &line : broker.retained(topic)) {
        if (line.startsWith(topic + u' '))
            return line.mid(topic.size() + 1).toUtf8();
    }
    return QByteArray();
}

QJsonObject heldState(const MosquittoBroker &broker)
{
    return QJsonDocument::fromJson(heldPayload(broker, kPrefix + QStringLiteral("/state")))
        .object();
}

bool mainsFailedIn(const QJsonObject &state)
{
    return state.value(QStringLiteral("power"))
        .toObject()
        .value(QStringLiteral("mains_failed"))
        .toBool();
}

} // namespace

class Mqtt : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void anOutageReachesTheBrokerAndAKilledServiceLeavesItsWill();
    void aBrokerRestartedMidOutageGetsTheStateAgain();
    void aServiceThatStopsSaysOffline();
    void theOutagesEventsWaitForTheBrokerAndComeInOrder();

private:
    bool startService(MonitorHarness &h);
    std::unique_ptr<MosquittoBroker> m_broker;
};

void Mqtt::init()
{
    if (const auto missing = MosquittoBroker::missingTool())
        SKIP_MISSING_TOOL(missing->first, missing->second);
    m_broker = std::make_unique<MosquittoBroker>();
    QVERIFY(m_broker->start());
}

bool Mqtt::startService(MonitorHarness &h)
{
    h.useServiceMode();
    const QString file = h.programFolder() + QStringLiteral("/platform.ini");
    if (!h.writeFile(QStringLiteral("platform.ini"),
                     readFileBytes(file) + "[Mqtt]\r\nUrl=" + m_broker->url().toUtf8() +
                         "\r\nTopic=" + kPrefix.toUtf8() + "\r\n"))
        return false;
    return h.startConnected(kSettingsLongBattery);
}

void Mqtt::anOutageReachesTheBrokerAndAKilledServiceLeavesItsWill()
{
    MonitorHarness h;
    QVERIFY(startService(h));
    QTRY_COMPARE_WITH_TIMEOUT(heldState(*m_broker).value(QStringLiteral("link")).toString(),
                              QStringLiteral("connected"), 15000);
    QCOMPARE(heldPayload(*m_broker, kPrefix + QStringLiteral("/availability")),
             QByteArray("online"));
    // Home Assistant finds the UPS with no configuration of its own.
    int sensors = 0;
    for (const QString &line : m_broker->retained(QStringLiteral("homeassistant/#")))
        sensors += line.contains(kPrefix + QStringLiteral("/input_voltage")) ? 1 : 0;
    QCOMPARE(sensors, 1);

    h.simulatorCommand("mains-fail");
    QJsonObject state;
    QTRY_VERIFY_WITH_TIMEOUT(mainsFailedIn(state = heldState(*m_broker)), 15000);
    QVERIFY2(state.value(QStringLiteral("time_left")).toInt() > 500,
             QJsonDocument(state).toJson().constData());
    QCOMPARE(state.value(QStringLiteral("shutdown")).toString(), QStringLiteral("counting"));

    h.crashMonitor();
    QTRY_COMPARE_WITH_TIMEOUT(heldPayload(*m_broker, kPrefix + QStringLiteral("/availability")),
                              QByteArray("offline"), 10000);
}

void Mqtt::aBrokerRestartedMidOutageGetsTheStateAgain()
{
    MonitorHarness h;
    QVERIFY(startService(h));
    h.simulatorCommand("mains-fail");
    QTRY_VERIFY_WITH_TIMEOUT(mainsFailedIn(heldState(*m_broker)), 15000);

    // A broker without a store forgets what it held; the service tells it all again.
    m_broker->stop();
    QVERIFY(h.waitForPolls(2, 10s));
    QVERIFY(m_broker->start());
    QTRY_VERIFY_WITH_TIMEOUT(mainsFailedIn(heldState(*m_broker)), 15000);
    QCOMPARE(heldPayload(*m_broker, kPrefix + QStringLiteral("/availability")),
             QByteArray("online"));
    // The polls went on while the broker was away.
    QVERIFY(h.waitForPolls(1, 10s));
    QCOMPARE(h.terminateMonitor(), 0);
}

void Mqtt::aServiceThatStopsSaysOffline()
{
    MonitorHarness h;
    QVERIFY(startService(h));
    QTRY_COMPARE_WITH_TIMEOUT(heldPayload(*m_broker, kPrefix + QStringLiteral("/availability")),
                              QByteArray("online"), 15000);
    QCOMPARE(h.terminateMonitor(), 0);
    QCOMPARE(heldPayload(*m_broker, kPrefix + QStringLiteral("/availability")),
             QByteArray("offline"));
}

void Mqtt::theOutagesEventsWaitForTheBrokerAndComeInOrder()
{
    m_broker->stop();
    m_broker->setPersistent(true);
    QVERIFY(m_broker->start());
    MonitorHarness h;
    QVERIFY(startService(h));
    const QString events = kPrefix + QStringLiteral("/event");
    // A subscriber whose session the broker keeps: it is known to listen once it has heard a
    // probe of the test's own.
    {
        MosquittoBroker::Listener listener(*m_broker, events, QStringLiteral("e2e-listener"));
        QTRY_VERIFY_WITH_TIMEOUT(
            QProcess::execute(QStringLiteral("mosquitto_pub"),
                              {QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("-p"), QString::number(m_broker->port()),
                               QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-t"),
                               events, QStringLiteral("-m"), QStringLiteral("probe")}) == 0 &&
                listener.waitFor(events + QStringLiteral(" probe"), 1000ms),
            10000);
    }
    m_broker->stop();

    // The outage begins while the broker is away: its events wait in the outbox.
    h.simulatorCommand("mains-fail");
    QTRY_VERIFY_WITH_TIMEOUT(
        h.readFile(QStringLiteral("outbox.queue")).contains("countdown-started"), 15000);
    QVERIFY(m_broker->start());
    MosquittoBroker::Listener back(*m_broker, events, QStringLiteral("e2e-listener"));
    QStringList order;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            order.clear();
            for (const QString &line : back.lines()) {
                const QJsonObject event =
                    QJsonDocument::fromJson(line.mid(events.size() + 1).toUtf8()).object();
                order << event.value(QStringLiteral("event")).toString();
            }
            return order.contains(QStringLiteral("countdown-started"));
        }(),
        40000); // the broker is tried again after 1 s, then twice as long each time
    // In the order they happened; one the broker had not acknowledged before it went (the
    // start's "online") may come first.
    const qsizetype onBattery = order.indexOf(QStringLiteral("on-battery"));
    QVERIFY2(onBattery >= 0, qPrintable(order.join(u' ')));
    QCOMPARE(order.mid(onBattery, 2),
             (QStringList{QStringLiteral("on-battery"), QStringLiteral("countdown-started")}));
    // Each left the outbox once the broker had it.
    QTRY_VERIFY_WITH_TIMEOUT(
        !h.readFile(QStringLiteral("outbox.queue")).contains("countdown-started"), 10000);
    QCOMPARE(h.terminateMonitor(), 0);
}

QTEST_GUILESS_MAIN(Mqtt)
#include "test_mqtt.moc"
