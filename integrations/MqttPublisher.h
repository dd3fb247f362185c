#pragma once

#include "common/UpsCommand.h"
#include "integrations/IntegrationState.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class MqttConnection;

// What the run publishes on a broker, all under one prefix and all retained:
//   PREFIX/availability   "online", and "offline" as the connection's last will
//   PREFIX/state          the status JSON, whenever it changes
//   PREFIX/<measurement>  each measurement of the status JSON's "reading", as a plain number
// and, under Home Assistant's discovery prefix, one device with a sensor per measurement, binary
// sensors for mains, battery low, UPS failure and the link, and (commands on) a button per
// command. With commands on, PREFIX/command takes "test", "beeper" and "cancel".
class MqttPublisher : public QObject
{
    Q_OBJECT
public:
    struct Topics
    {
        QString prefix;
        QString discoveryPrefix; // empty: no discovery
        QString nodeId;          // the device's id in discovery
        bool commands = false;
    };

    MqttPublisher(MqttConnection &connection, Topics topics, QObject *parent = nullptr);

    QString availabilityTopic() const;
    QString stateTopic() const;
    QString commandTopic() const;
    static QByteArray online() { return QByteArrayLiteral("online"); }
    static QByteArray offline() { return QByteArrayLiteral("offline"); }

    void update(const IntegrationState &state);
    // The words PREFIX/command takes; nothing for any other.
    static std::optional<UpsCommand> commandOf(const QByteArray &payload);

signals:
    void commandReceived(const UpsCommand &command);

private:
    void connected();
    void publishDiscovery();
    void publishState(bool always);
    void messageReceived(const QString &topic, const QByteArray &payload);

    MqttConnection &m_connection;
    Topics m_topics;
    IntegrationState m_state;
    bool m_haveState = false;
    QByteArray m_lastState;                  // as the broker last got it
    QHash<QString, QByteArray> m_lastValues; // by measurement topic
    QByteArray m_lastDiscoveryDevice;        // the device block discovery was last published with
};
