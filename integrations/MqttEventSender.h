#pragma once

#include "integrations/MonitorEvent.h"

#include <QObject>
#include <QString>

class MqttConnection;
class OutboxQueue;

// The run's events on the broker, on TOPIC/event, in the order they happened. Each waits in the
// outbox first, so an outage's messages outlive a broker or a network that is down, and our own
// restart; it leaves the outbox once the broker has acknowledged it, and only then does the next
// one go. The payload is the webhook's JSON, and the same event within a minute is sent once.
class MqttEventSender : public QObject
{
    Q_OBJECT
public:
    static inline const QString Destination = QStringLiteral("mqtt");

    MqttEventSender(MqttConnection &connection, OutboxQueue &queue, QString topic,
                    QObject *parent = nullptr);

    void post(const MonitorEvent &event);

private:
    void sendNext();
    void acknowledged(int messageId);

    MqttConnection &m_connection;
    OutboxQueue &m_queue;
    QString m_topic;
    int m_inFlight = 0; // the id of the message the broker has not acknowledged yet
    quint64 m_sendingId = 0;
};
