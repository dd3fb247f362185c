// The broker client and what it publishes, against Debian's mosquitto on loopback.
#include "integrations/MqttConfig.h"
#include "integrations/MqttConnection.h"
#include "integrations/MqttPublisher.h"
#include "platform/PlatformFile.h"
#include "support/FileBytes.h"
#include "support/MosquittoBroker.h"
#include "support/NeededTool.h"
#include "support/TempProgramFolder.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Just two measurements get a value and the rest stay at their defaults; a test below relies on
// that to check that an unread temperature has no topic. 229.5 has an exact float form, so its
// published text does not hang on rounding.
IntegrationState sampleState()
{
    IntegrationState s;
    s.upsName = QStringLiteral("rack");
    s.link = LinkState::Link::Connected;
    s.ups.linkUp = true;
    s.ups.values[UpsReading::InputVoltage] = 229.5f;
    s.ups.values[UpsReading::BatteryCharge] = 100.0f;
    s.ups.information.model = QStringLiteral("SIM-1000");
    return s;
}

// The publisher, the will and the filters the tests read with all build on this one root; a second
// spelling of it would make held() look in the wrong place.
constexpr const char *kPrefix = "kestrel/test/rack";

// One client and its publisher on the broker, retrying fast so a restart takes no real second.
struct Client;
QHash<QString, QByteArray> held(const MosquittoBroker &broker, const QString &filter);

struct Client
{
    // The first three values shape the topics the tests look up: the state under kPrefix, and the
    // discovery under homeassistant/, then a component, then kestrel_test_rack/. Commands are off
    // unless a test asks for them.
    explicit Client(const MosquittoBroker &broker, bool commands = false)
        : connection(options(broker)),
          publisher(connection, {QString::fromLatin1(kPrefix), QStringLiteral("homeassistant"),
                                 QStringLiteral("kestrel_test_rack"), commands})
    {
    }
    // Static, because it runs in the initializer list before a member exists, and because held()
    // borrows the same options without building a Client.
    static MqttConnection::Options options(const MosquittoBroker &broker)
    {
        MqttConnection::Options o;
        o.host = QStringLiteral("127.0.0.1");
        // Taken once, when the client is built. The restart test therefore needs the broker to
        // come back on the same port, or the client would go on knocking at the old one.
        o.port = broker.port();
        o.clientId = QStringLiteral("kestrel-test");
        // This has to be the topic on which the publisher says online, so that the will replaces
        // that word when the connection dies.
        o.willTopic = QString::fromLatin1(kPrefix) + QStringLiteral("/availability");
        o.willPayload = MqttPublisher::offline();
        o.firstRetry = std::chrono::milliseconds(50);
        return o;
    }
    // Declared before the publisher, which is constructed with it: members are built in this order
    // and destroyed in reverse, so the connection outlives its user.
    MqttConnection connection;
    MqttPublisher publisher;
};

// What the broker holds under `filter`, by topic: read by a client of the test's own, which
// subscribes and then waits for a marker of its own, sent after the retained messages came.
QHash<QString, QByteArray> held(const MosquittoBroker &broker, const QString &filter)
{
    // Starts from the options of the client under test and changes just the two that would disturb
    // it.
    MqttConnection::Options o = Client::options(broker);
    // MQTT allows one connection per client id, and the broker drops the older one when the id
    // comes again. With the shared id this reader would throw out the client it is meant to
    // observe.
    o.clientId = QStringLiteral("kestrel-test-reader");
    // With the client's will left in, a reader that ended abruptly could set the availability to
    // offline under the test that is checking it.
    o.willTopic.clear();
    MqttConnection reader(o);
    QHash<QString, QByteArray> out;
    bool done = false;
    // Lies outside kestrel/ and homeassistant/, so that it does not mix with the topics under
    // test.
    const QString marker = QStringLiteral("test-reader/done");
    QObject::connect(&reader, &MqttConnection::messageReceived,
                     [&](const QString &topic, const QByteArray &payload) {
                         // The marker is tested first because the filter # matches it too, and it
                         // must not land in the result. What comes after it is ignored, which
                         // keeps the result to what the broker held at the time of subscribing.
                         if (topic == marker)
                             done = true;
                         else if (!done)
                             out.insert(topic, payload);
                     });
    // The order carries the method: the broker answers the first subscription with its retained
    // messages before it handles the marker's publish. With the marker sent first, the result
    // could be cut short.
    QObject::connect(&reader, &MqttConnection::connected, [&] {
        reader.subscribe(filter);
        reader.subscribe(marker);
        reader.publish(marker, "1", false);
    });
    reader.start();
    // At most 100 turns of 50 ms, about 5 s. qWait() runs the event loop, without which no signal
    // would arrive. If the marker does not come, the topics collected so far are returned without
    // an error, so a failed read looks like missing topics to the caller.
    for (int i = 0; i < 100 && !done; ++i)
        QTest::qWait(50);
    reader.stop();
    return out;
}

} // namespace

class MqttOnBroker : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so a retained
    // message of one row cannot be seen by the next.
    void init();
    void theBrokerHoldsTheStateTheMeasurementsAndTheDiscovery();
    void aBrokerThatRestartedGetsEverythingAgain();
    void theWillSaysOfflineWhenTheConnectionDies();
    void commandsAreTakenOnlyWhenAllowed_data();
    void commandsAreTakenOnlyWhenAllowed();
    void theSectionIsRead_data();
    void theSectionIsRead();

private:
    TempProgramFolder m_folder; // where the log lines of the client go
    // Replaced by every init(). The new broker object is made before the old one is destroyed, and
    // it is started after that.
    std::unique_ptr<MosquittoBroker> m_broker;
};

void MqttOnBroker::init()
{
    if (const auto missing = MosquittoBroker::missingTool())
        SKIP_MISSING_TOOL(missing->first, missing->second);
    m_broker = std::make_unique<MosquittoBroker>();
    // A failure inside init() keeps the test function from running, so the tests can use m_broker
    // without checking it.
    QVERIFY(m_broker->start());
}

void MqttOnBroker::theBrokerHoldsTheStateTheMeasurementsAndTheDiscovery()
{
    Client c(*m_broker);
    // Given before the connection is started, so the publisher has to keep the state and send it
    // once the broker is reached.
    c.publisher.update(sampleState());
    QSignalSpy up(&c.connection, &MqttConnection::connected);
    c.connection.start();
    QVERIFY(up.wait(5000));
    // Being connected does not yet mean that the messages are stored, hence the polling. Each try
    // opens a whole new reader, so one slow try can outlast the 5000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(
        held(*m_broker, QStringLiteral("kestrel/#"))
            .contains(QString::fromLatin1(kPrefix) + QStringLiteral("/input_voltage")),
        5000);
    // One snapshot serves all the checks below. By the MQTT rules # does not match topics that
    // begin with a dollar sign, so the broker's own statistics stay out.
    const auto all = held(*m_broker, QStringLiteral("#"));

    const QString prefix = QString::fromLatin1(kPrefix);
    QCOMPARE(all.value(prefix + QStringLiteral("/availability")), QByteArray("online"));
    // A missing topic gives an empty object here, so the comparisons fail with a message and
    // nothing crashes.
    const QJsonObject state =
        QJsonDocument::fromJson(all.value(prefix + QStringLiteral("/state"))).object();
    QCOMPARE(state.value(QStringLiteral("ups")).toString(), QStringLiteral("rack"));
    QCOMPARE(state.value(QStringLiteral("link")).toString(), QStringLiteral("connected"));
    // Measurements are published as bare text in their shortest form: 229.5f as 229.5, and 100.0f
    // as 100 without a decimal.
    QCOMPARE(all.value(prefix + QStringLiteral("/input_voltage")), QByteArray("229.5"));
    QCOMPARE(all.value(prefix + QStringLiteral("/battery_charge")), QByteArray("100"));
    // A measurement the UPS never gave is no topic at all, not a 0.
    QVERIFY(!all.contains(prefix + QStringLiteral("/temperature")));

    const QJsonObject voltage =
        QJsonDocument::fromJson(all.value(QStringLiteral(
                                    "homeassistant/sensor/kestrel_test_rack/input_voltage/config")))
            .object();
    // The announced state topic has to be the very topic that carried 229.5 above; otherwise the
    // sensor would be announced but stay without a value.
    QCOMPARE(voltage.value(QStringLiteral("state_topic")).toString(),
             prefix + QStringLiteral("/input_voltage"));
    QCOMPARE(voltage.value(QStringLiteral("unit_of_measurement")).toString(), QStringLiteral("V"));
    QCOMPARE(voltage.value(QStringLiteral("availability_topic")).toString(),
             prefix + QStringLiteral("/availability"));
    QCOMPARE(voltage.value(QStringLiteral("device"))
                 .toObject()
                 .value(QStringLiteral("model"))
                 .toString(),
             QStringLiteral("SIM-1000"));
    const QJsonObject mains =
        QJsonDocument::fromJson(
            all.value(QStringLiteral("homeassistant/binary_sensor/kestrel_test_rack/mains/config")))
            .object();
    QCOMPARE(mains.value(QStringLiteral("device_class")).toString(), QStringLiteral("power"));
    // Unlike the voltage, this sensor has no topic of its own: it points to the JSON state that
    // was parsed above.
    QCOMPARE(mains.value(QStringLiteral("state_topic")).toString(),
             prefix + QStringLiteral("/state"));
    int binary = 0;
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        binary += it.key().startsWith(QStringLiteral("homeassistant/binary_sensor/")) ? 1 : 0;
    // An exact count, so a binary sensor added to the publisher has to be counted here as well.
    QCOMPARE(binary, 4);
    // Without commands no button is offered.
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        QVERIFY2(!it.key().startsWith(QStringLiteral("homeassistant/button/")),
                 qPrintable(it.key()));

    // A change reaches the broker.
    IntegrationState failed = sampleState();
    failed.ups.power.mainsFailed = true;
    failed.ups.countdownSeconds = 42;
    c.publisher.update(failed);
    // toInt() gives 0 for a missing or null field, so 42 can come from nowhere but the update just
    // made. No reconnect happens in between: the change goes over the open connection.
    QTRY_VERIFY_WITH_TIMEOUT(
        QJsonDocument::fromJson(held(*m_broker, prefix + QStringLiteral("/state"))
                                    .value(prefix + QStringLiteral("/state")))
                .object()
                .value(QStringLiteral("time_left"))
                .toInt() == 42,
        5000);
}

void MqttOnBroker::aBrokerThatRestartedGetsEverythingAgain()
{
    Client c(*m_broker);
    c.publisher.update(sampleState());
    QSignalSpy up(&c.connection, &MqttConnection::connected);
    QSignalSpy down(&c.connection, &MqttConnection::disconnected);
    c.connection.start();
    QVERIFY(up.wait(5000));

    m_broker->stop();
    // Waiting for the loss first makes sure that the next update really falls into the time
    // without a connection.
    QVERIFY(down.wait(5000));
    // Published while the broker is away: what it gets on its return is the newest.
    IntegrationState later = sampleState();
    // A true 0 has to arrive as a reading. It also differs from the 229.5 sent before the restart,
    // so an old value cannot pass for the new one.
    later.ups.values[UpsReading::InputVoltage] = 0.0f;
    later.ups.power.mainsFailed = true;
    c.publisher.update(later);
    QVERIFY(m_broker->start());
    // wait() asks for a new emission after the call, so the first connection, already recorded in
    // this spy, does not satisfy it.
    QVERIFY(up.wait(5000));

    const QString prefix = QString::fromLatin1(kPrefix);
    QTRY_COMPARE_WITH_TIMEOUT(held(*m_broker, prefix + QStringLiteral("/#"))
                                  .value(prefix + QStringLiteral("/input_voltage")),
                              QByteArray("0"), 5000);
    const auto all = held(*m_broker, QStringLiteral("#"));
    QCOMPARE(all.value(prefix + QStringLiteral("/availability")), QByteArray("online"));
    // sampleState() gives no load at all, yet its sensor is expected: the announcement does not
    // depend on there being a value.
    QVERIFY(all.contains(QStringLiteral("homeassistant/sensor/kestrel_test_rack/load/config")));
    QVERIFY(QJsonDocument::fromJson(all.value(prefix + QStringLiteral("/state")))
                .object()
                .value(QStringLiteral("power"))
                .toObject()
                .value(QStringLiteral("mains_failed"))
                .toBool());
}

void MqttOnBroker::theWillSaysOfflineWhenTheConnectionDies()
{
    const QString availability = QString::fromLatin1(kPrefix) + QStringLiteral("/availability");
    {
        // No state is given to this publisher, so online has to follow from the connection alone.
        // The client sits on the heap in a block of its own, and the end of the block is what cuts
        // the connection.
        auto c = std::make_unique<Client>(*m_broker);
        QSignalSpy up(&c->connection, &MqttConnection::connected);
        c->connection.start();
        QVERIFY(up.wait(5000));
        // Seen as online first, so that the offline below is known to have replaced it.
        QTRY_COMPARE_WITH_TIMEOUT(held(*m_broker, availability).value(availability),
                                  QByteArray("online"), 5000);
        // Gone without a goodbye, as a killed program goes: the broker speaks the will.
    }
    // The reader subscribes anew on each try, mostly after the will was sent, so the will has to
    // be a retained message to be found here.
    QTRY_COMPARE_WITH_TIMEOUT(held(*m_broker, availability).value(availability),
                              QByteArray("offline"), 5000);
}

void MqttOnBroker::commandsAreTakenOnlyWhenAllowed_data()
{
    QTest::addColumn<bool>("commands");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("kind"); // -1: nothing taken

    QTest::newRow("test") << true << QByteArray("test") << int(UpsCommand::Kind::QuickTest);
    QTest::newRow("beeper") << true << QByteArray("beeper") << int(UpsCommand::Kind::BeeperToggle);
    QTest::newRow("cancel") << true << QByteArray("cancel") << int(UpsCommand::Kind::CancelTest);
    QTest::newRow("a word it does not know") << true << QByteArray("shutdown") << -1;
    // The same payload as in the first row, so that the setting alone makes the difference.
    QTest::newRow("commands off") << false << QByteArray("test") << -1;
}

void MqttOnBroker::commandsAreTakenOnlyWhenAllowed()
{
    QFETCH(bool, commands);
    QFETCH(QByteArray, payload);
    QFETCH(int, kind);
    Client c(*m_broker, commands);
    c.publisher.update(sampleState());
    QSignalSpy up(&c.connection, &MqttConnection::connected);
    // Set up before the connection starts, so that a command taken too early would be recorded as
    // well.
    QSignalSpy taken(&c.publisher, &MqttPublisher::commandReceived);
    c.connection.start();
    QVERIFY(up.wait(5000));
    // The subscription is in place once the broker holds the state published after it.
    const QString prefix = QString::fromLatin1(kPrefix);
    QTRY_VERIFY_WITH_TIMEOUT(held(*m_broker, prefix + QStringLiteral("/state"))
                                 .contains(prefix + QStringLiteral("/state")),
                             5000);
    // execute() blocks this thread until the tool has ended, and no events are handled meanwhile.
    // The command is therefore delivered inside the waits below, where the spy cannot miss it.
    const int sent = QProcess::execute(QStringLiteral("mosquitto_pub"),
                                       {QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                        QStringLiteral("-p"), QString::number(m_broker->port()),
                                        QStringLiteral("-t"), c.publisher.commandTopic(),
                                        QStringLiteral("-m"), QString::fromUtf8(payload)});
    // execute() gives a negative number when the tool cannot start or crashes, so 0 also proves
    // that the message was handed over before silence is judged.
    QCOMPARE(sent, 0);
    if (kind < 0) {
        // That nothing comes can only be shown by waiting a while; the event loop has to run here,
        // or the count would be 0 in any case.
        QTest::qWait(300);
        QCOMPARE(taken.count(), 0);
        return;
    }
    QVERIFY(taken.wait(3000));
    QCOMPARE(int(taken.at(0).at(0).value<UpsCommand>().kind), kind);
}

void MqttOnBroker::theSectionIsRead_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("broker"); // brokerName(); empty: none
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("problem"); // a part of the one problem; empty: none

    // The missing port becomes 1883, and the topic is built from the two names passed in the test:
    // Host.1 turns into host_1, in lower case and without the dot, followed by rack.
    QTest::newRow("defaults") << QByteArray("Url=mqtt://broker.lan\r\n")
                              << QStringLiteral("mqtt://broker.lan:1883")
                              << QStringLiteral("kestrel/host_1/rack") << QString();
    // A port that is given is kept, and the slash at the end of home/ups/ is dropped, so that
    // topics joined to it get no empty level.
    QTest::newRow("tls and a port")
        << QByteArray("Url=mqtts://broker.lan:9883\r\nTopic=home/ups/\r\n")
        << QStringLiteral("mqtts://broker.lan:9883") << QStringLiteral("home/ups") << QString();
    // Without a Url the feature is off, which is a valid choice and so reports no problem. The
    // next row is off too, but with a problem.
    QTest::newRow("no url: no broker")
        << QByteArray("Topic=x\r\n") << QString() << QString() << QString();
    QTest::newRow("another scheme") << QByteArray("Url=http://broker.lan\r\n") << QString()
                                    << QString() << QStringLiteral("is not mqtt://");
    QTest::newRow("a login in the url")
        << QByteArray("Url=mqtt://me:pw@broker.lan\r\n") << QString() << QString()
        << QStringLiteral("User= and Password=");
    // MQTT allows # in subscriptions but not in a topic one publishes to. The setting is reported
    // and the default topic takes its place; the broker stays enabled.
    QTest::newRow("a wildcard in the topic")
        << QByteArray("Url=mqtt://127.0.0.1\r\nTopic=ups/#\r\n")
        << QStringLiteral("mqtt://127.0.0.1:1883") << QStringLiteral("kestrel/host_1/rack")
        << QStringLiteral("wildcard");
    // Depends on the permissions set in theSectionIsRead(). The problem is a warning: the broker
    // stays enabled with its default topic.
    QTest::newRow("a password others can read, sent in the clear")
        << QByteArray("Url=mqtt://broker.lan\r\nUser=u\r\nPassword=p\r\n")
        << QStringLiteral("mqtt://broker.lan:1883") << QStringLiteral("kestrel/host_1/rack")
        << QStringLiteral("chmod 600");
}

void MqttOnBroker::theSectionIsRead()
{
    QFETCH(QByteArray, section);
    QFETCH(QString, broker);
    QFETCH(QString, topic);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("platform.ini"));
    QVERIFY(writeFileBytes(ini, "[Mqtt]\r\n" + section));
    // Set explicitly, because the umask of whoever runs the tests could take away the right of
    // others to read. The rows without a password have the same permissions and must report
    // nothing about them.
    QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    const MqttConfig config = MqttConfig::from(PlatformFile::find(dir.path()),
                                               QStringLiteral("Host.1"), QStringLiteral("rack"));
    // A disabled config is compared as an empty name, which is how the rows say that there is no
    // broker.
    QCOMPARE(config.enabled() ? config.brokerName() : QString(), broker);
    if (config.enabled())
        QCOMPARE(config.topic, topic);
    if (problem.isEmpty()) {
        QVERIFY2(config.problems.isEmpty(), qPrintable(config.problems.join(u'\n')));
    } else {
        QVERIFY(!config.problems.isEmpty());
        QVERIFY2(config.problems.join(u'\n').contains(problem),
                 qPrintable(config.problems.join(u'\n')));
    }
}

QTEST_GUILESS_MAIN(MqttOnBroker)
#include "test_MqttOnBroker.moc"
