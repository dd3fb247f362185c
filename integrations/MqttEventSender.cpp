/*
 * Passes events from the outbox to the broker one at a time. post() only enqueues; the queue's
 * signal, a new connection or an acknowledgement then calls sendNext(), which does nothing while a
 * message is in flight. A message is removed from the outbox only in acknowledged().
 */
#include "integrations/MqttEventSender.h"

#include "integrations/MqttConnection.h"
#include "integrations/OutboxQueue.h"
#include "integrations/WebhookPoster.h"

MqttEventSender::MqttEventSender(MqttConnection &connection, OutboxQueue &queue, QString topic,
                                 QObject *parent)
    : QObject(parent), m_connection(connection), m_queue(queue), m_topic(std::move(topic))
{
    connect(&m_queue, &OutboxQueue::queued, this, [this](const QString &destination) {
        if (destination == Destination)
            sendNext();
    });
    // A message out when the connection went is sent again on the next one: at least once.
    connect(&m_connection, &MqttConnection::connected, this, [this] {
        m_inFlight = 0;
        sendNext();
    });
    connect(&m_connection, &MqttConnection::disconnected, this, [this] { m_inFlight = 0; });
    connect(&m_connection, &MqttConnection::acknowledged, this, &MqttEventSender::acknowledged);
}

void MqttEventSender::post(const MonitorEvent &event)
{
    m_queue.enqueue(Destination, event.name(), WebhookPoster::payloadOf(event, QString()));
}

void MqttEventSender::sendNext()
{
    // Zero means nothing is in flight; libmosquitto's message ids start at 1.
    if (m_inFlight != 0 || !m_connection.isConnected())
        return;
    const std::optional<OutboxQueue::Message> message = m_queue.next(Destination);
    if (!message)
        return;
    int id = 0;
    // On failure the message stays queued and the in-flight id stays 0, so the next trigger tries
    // it again.
    if (!m_connection.publish(m_topic, message->payload, false, 1, &id))
        return;
    m_inFlight = id;
    m_sendingId = message->id;
}

void MqttEventSender::acknowledged(int messageId)
{
    if (messageId != m_inFlight || m_inFlight == 0)
        return;
    m_inFlight = 0;
    m_queue.remove(m_sendingId);
    sendNext();
}
