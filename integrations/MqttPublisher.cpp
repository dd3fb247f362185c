/*
 * Mirrors the UPS state to retained MQTT topics, describes them to Home Assistant, and turns words
 * from the command topic into UpsCommand signals. update() stores the state and publishes what
 * differs from the last values sent; connected() forgets those values and publishes everything
 * again. Both go through publishState(), which sends discovery first, then the whole JSON, then
 * one topic for each measurement. The tables below drive both the discovery configs and the
 * topics, so an entry added there appears in both.
 */
#include "integrations/MqttPublisher.h"

#include "integrations/MqttConnection.h"
#include "integrations/StatusJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Home Assistant's view of each measurement of the status JSON's "reading".
struct SensorKind
{
    // Used three ways: as the name in the JSON's "reading", as the last level of the measurement's
    // topic, and in the discovery ids. Changing it makes a new entity in Home Assistant.
    const char *key;
    const char *name;
    const char *deviceClass; // nullptr: none fits
    const char *unit;
};

constexpr SensorKind kSensors[] = {
    {"input_voltage", "Input voltage", "voltage", "V"},
    {"output_voltage", "Output voltage", "voltage", "V"},
    {"load", "Load", nullptr, "%"},
    {"battery_charge", "Battery charge", "battery", "%"},
    {"input_frequency", "Input frequency", "frequency", "Hz"},
    {"temperature", "Temperature", "temperature", "°C"},
    {"battery_voltage", "Battery voltage", "voltage", "V"},
    {"input_fault_voltage", "Input fault voltage", "voltage", "V"},
};

// Binary sensors read from the state topic. Home Assistant's "power" is on while mains is
// there, its "battery" on while the battery is low.
struct BinaryKind
{
    const char *key;
    const char *name;
    const char *deviceClass;
    // Evaluated by Home Assistant against the state JSON, so the paths in it must match what
    // StatusJson writes. It has to yield ON or OFF, the payloads a binary sensor expects by
    // default.
    const char *valueTemplate;
};

constexpr BinaryKind kBinarySensors[] = {
    {"mains", "Mains", "power", "{{ 'OFF' if value_json.power.mains_failed else 'ON' }}"},
    {"battery_low", "Battery low", "battery",
     "{{ 'ON' if value_json.power.battery_low else 'OFF' }}"},
    {"ups_failure", "UPS failure", "problem",
     "{{ 'ON' if value_json.power.ups_failed else 'OFF' }}"},
    {"link", "UPS link", "connectivity", "{{ 'ON' if value_json.link == 'connected' else 'OFF' }}"},
};

struct CommandWord
{
    // Both the payload accepted on the command topic and the one a button's discovery config
    // sends. It must be lower case, because commandOf() lowers what it compares.
    const char *word;
    const char *name;
    UpsCommand::Kind kind;
};

constexpr CommandWord kCommands[] = {
    {"test", "Self-test", UpsCommand::Kind::QuickTest},
    {"beeper", "Beeper on/off", UpsCommand::Kind::BeeperToggle},
    {"cancel", "Cancel self-test", UpsCommand::Kind::CancelTest},
};

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray valueText(const QJsonValue &value)
{
    // QJsonDocument holds only arrays and objects, so the number is wrapped in an array and the
    // brackets are cut off again: [230.5] gives 230.5. This keeps the number written as it is in
    // the state JSON.
    if (value.isDouble())
        return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return QByteArray(); // unknown: an empty retained message clears the topic
}

} // namespace

MqttPublisher::MqttPublisher(MqttConnection &connection, Topics topics, QObject *parent)
    : QObject(parent), m_connection(connection), m_topics(std::move(topics))
{
    connect(&m_connection, &MqttConnection::connected, this, &MqttPublisher::connected);
    connect(&m_connection, &MqttConnection::messageReceived, this, &MqttPublisher::messageReceived);
}

QString MqttPublisher::availabilityTopic() const
{
    return m_topics.prefix + QStringLiteral("/availability");
}

QString MqttPublisher::stateTopic() const
{
    return m_topics.prefix + QStringLiteral("/state");
}

QString MqttPublisher::commandTopic() const
{
    return m_topics.prefix + QStringLiteral("/command");
}

std::optional<UpsCommand> MqttPublisher::commandOf(const QByteArray &payload)
{
    // Blanks and case are forgiven: " Test" followed by a newline matches "test". An unknown word
    // gives no command.
    const QByteArray word = payload.trimmed().toLower();
    for (const CommandWord &c : kCommands) {
        if (word == c.word)
            return UpsCommand::of(c.kind);
    }
    return std::nullopt;
}

void MqttPublisher::update(const IntegrationState &state)
{
    // Kept even while there is no connection, so that connected() can publish the latest state at
    // once.
    m_state = state;
    m_haveState = true;
    publishState(false);
}

void MqttPublisher::connected()
{
    // A broker that restarted without persistence has forgotten every retained message.
    m_connection.publish(availabilityTopic(), online(), true);
    // Clearing this makes publishDiscovery() send the configs again although the device has not
    // changed.
    m_lastDiscoveryDevice.clear();
    m_lastState.clear();
    m_lastValues.clear();
    // The connection uses a clean session, so the broker does not keep the subscription and it is
    // made again on each connect.
    if (m_topics.commands)
        m_connection.subscribe(commandTopic());
    publishState(true);
}

void MqttPublisher::publishDiscovery()
{
    if (m_topics.discoveryPrefix.isEmpty())
        return;
    const UpsInformation &info = m_state.ups.information;
    QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{m_topics.nodeId}},
        {QStringLiteral("name"), m_state.upsName},
    };
    if (!info.model.isEmpty())
        device.insert(QStringLiteral("model"), info.model);
    if (!info.version.isEmpty())
        device.insert(QStringLiteral("sw_version"), info.version);
    // The model arrives with the information reply, after the first status: discovery is
    // published again when the device's description changes.
    const QByteArray deviceBytes = compact(device);
    if (deviceBytes == m_lastDiscoveryDevice)
        return;
    m_lastDiscoveryDevice = deviceBytes;

    // The node id goes before the key, so the ids of two UPSes with different node ids do not
    // collide. The shared device object groups the entities under one device.
    const auto common = [&](const QString &key, const char *name) {
        return QJsonObject{
            {QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("unique_id"), m_topics.nodeId + u'_' + key},
            {QStringLiteral("object_id"), m_topics.nodeId + u'_' + key},
            {QStringLiteral("availability_topic"), availabilityTopic()},
            {QStringLiteral("device"), device},
        };
    };
    // For the load with the prefix "homeassistant" this gives
    // homeassistant/sensor/NODE/load/config, where NODE is the node id.
    const auto configTopic = [this](const char *component, const QString &key) {
        return QStringLiteral("%1/%2/%3/%4/config")
            .arg(m_topics.discoveryPrefix, QLatin1String(component), m_topics.nodeId, key);
    };
    for (const SensorKind &s : kSensors) {
        const QString key = QString::fromLatin1(s.key);
        QJsonObject config = common(key, s.name);
        config.insert(QStringLiteral("state_topic"), m_topics.prefix + u'/' + key);
        config.insert(QStringLiteral("unit_of_measurement"), QString::fromUtf8(s.unit));
        config.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
        // The load has no fitting class, so the field is left out of its config.
        if (s.deviceClass)
            config.insert(QStringLiteral("device_class"), QString::fromLatin1(s.deviceClass));
        m_connection.publish(configTopic("sensor", key), compact(config), true);
    }
    for (const BinaryKind &b : kBinarySensors) {
        const QString key = QString::fromLatin1(b.key);
        QJsonObject config = common(key, b.name);
        config.insert(QStringLiteral("state_topic"), stateTopic());
        config.insert(QStringLiteral("value_template"), QString::fromLatin1(b.valueTemplate));
        config.insert(QStringLiteral("device_class"), QString::fromLatin1(b.deviceClass));
        m_connection.publish(configTopic("binary_sensor", key), compact(config), true);
    }
    // Runs with commands off as well, since buttons retained from an earlier run with commands on
    // have to be cleared.
    for (const CommandWord &c : kCommands) {
        const QString key = QString::fromLatin1(c.word);
        // Without commands the buttons go: an empty retained config removes them.
        QByteArray payload;
        if (m_topics.commands) {
            QJsonObject config = common(key, c.name);
            config.insert(QStringLiteral("command_topic"), commandTopic());
            config.insert(QStringLiteral("payload_press"), key);
            payload = compact(config);
        }
        m_connection.publish(configTopic("button", key), payload, true);
    }
}

void MqttPublisher::publishState(bool always)
{
    // Before the first update() there is only a default state, which must not be retained as if it
    // were the UPS's.
    if (!m_haveState || !m_connection.isConnected())
        return;
    publishDiscovery();
    const QJsonObject object = StatusJson::object(m_state);
    const QByteArray state = compact(object);
    if (always || state != m_lastState) {
        // Remembered only when the publish succeeded, so a failed one still counts as a change at
        // the next update.
        if (m_connection.publish(stateTopic(), state, true))
            m_lastState = state;
    }
    const QJsonObject reading = object.value(QStringLiteral("reading")).toObject();
    for (const SensorKind &s : kSensors) {
        const QString topic = m_topics.prefix + u'/' + QLatin1String(s.key);
        const QByteArray value = valueText(reading.value(QLatin1String(s.key)));
        const auto last = m_lastValues.constFind(topic);
        // A measurement not yet sent on this connection has no entry and is published even when
        // unknown. One that goes from 230.5 to unknown differs from its entry, so its retained
        // value is cleared once.
        if (!always && last != m_lastValues.cend() && *last == value)
            continue;
        if (m_connection.publish(topic, value, true))
            m_lastValues.insert(topic, value);
    }
}

void MqttPublisher::messageReceived(const QString &topic, const QByteArray &payload)
{
    // The setting is checked here as well as at the subscription, so with commands off no message
    // becomes a command.
    if (!m_topics.commands || topic != commandTopic())
        return;
    if (const std::optional<UpsCommand> command = commandOf(payload))
        emit commandReceived(*command);
}
