/*
 * Ties the run to an MQTT broker. fromPlatform() reads the configuration, logs its problems and
 * gives nothing when that configuration is not enabled; otherwise the constructor connects the
 * parts and starts the connection last. State flows from the feed to the publisher and events from
 * the outbox to the sender, both over the one connection, while commands travel the other way to
 * the UPS link.
 */
#include "app/MqttWiring.h"

#include "app/EventWiring.h"
#include "app/MainController.h"
#include "netserver/NetworkServerConfig.h"
#include "records/EventLog.h"

#include <QSysInfo>

namespace {

MqttConnection::Options connectionOptions(const MqttConfig &config)
{
    MqttConnection::Options o;
    o.host = config.host;
    o.port = config.port;
    o.tls = config.tls;
    o.caFile = config.caFile;
    o.user = config.user;
    o.password = config.password;
    o.clientId = config.clientId;
    // The broker publishes this will when the connection is lost without a goodbye; an orderly end
    // gives the same payload itself, in the destructor.
    o.willTopic = config.topic + QStringLiteral("/availability");
    o.willPayload = MqttPublisher::offline();
    return o;
}

MqttPublisher::Topics topics(const MqttConfig &config)
{
    // The node is the client id with underscores: "kestrel-attic" gives "kestrel_attic", while the
    // connection keeps the dashes.
    QString node = config.clientId;
    node.replace(u'-', u'_');
    return {config.topic, config.discoveryPrefix, node, config.commands};
}

} // namespace

MqttWiring::MqttWiring(MainController &controller, EventWiring &events, const MqttConfig &config,
                       const QString &upsName, QObject *parent)
    : QObject(parent), m_feed(controller, upsName), m_connection(connectionOptions(config)),
      m_publisher(m_connection, topics(config)),
      m_events(m_connection, events.outbox(), config.topic + QStringLiteral("/event"))
{
    connect(&events.events(), &EventSource::eventOccurred, &m_events, &MqttEventSender::post);
    connect(&m_feed, &IntegrationStateFeed::changed, &m_publisher, &MqttPublisher::update);
    // A connected signal passes on later changes only, so the present state is handed over here.
    m_publisher.update(m_feed.state());
    UpsLink &link = controller.upsLink();
    connect(&m_publisher, &MqttPublisher::commandReceived, &link,
            [&link](const UpsCommand &command) {
                WriteLog(QStringLiteral("MQTT: a UPS command came from the broker"));
                link.sendCommand(command);
            });
    m_connection.start();
}

std::unique_ptr<MqttWiring> MqttWiring::fromPlatform(MainController &controller,
                                                     EventWiring &events, const PlatformFile &file)
{
    const QString upsName = NetworkServerConfig::from(file).upsName;
    const MqttConfig config = MqttConfig::from(file, QSysInfo::machineHostName(), upsName);
    for (const QString &problem : config.problems)
        WriteLog(problem, Priority::Warning);
    if (!config.enabled())
        return nullptr;
    WriteLog(
        QStringLiteral("MQTT: publishing to %1 under %2").arg(config.brokerName(), config.topic));
    return std::make_unique<MqttWiring>(controller, events, config, upsName);
}

MqttWiring::~MqttWiring()
{
    // The members are still alive in this body, so the publisher can name its topic to the
    // connection.
    m_connection.stop(m_publisher.availabilityTopic(), MqttPublisher::offline());
}
