#pragma once

#include "records/ChangeNotice.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class QSocketNotifier;
struct mosquitto;

// One connection to an MQTT broker, driven by this thread's event loop: libmosquitto's socket
// is watched here, so an idle connection costs its keepalive and nothing more, and there is no
// thread of the library's own. A broker that cannot be reached is tried again after a second, then
// twice as long each time up to a minute; what fails is logged at each change, at most once a
// minute.
class MqttConnection : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString host;
        quint16 port = 1883;
        bool tls = false;
        QString caFile; // empty: the system's authorities
        QString user;
        QString password;
        QString clientId;
        // Published by the broker, retained, when the connection ends without a goodbye.
        QString willTopic;
        QByteArray willPayload;
        std::chrono::seconds keepAlive{60};
        // The first wait after a failed attempt; each further one twice as long, to LastRetry.
        std::chrono::milliseconds firstRetry{1000};
    };

    static constexpr std::chrono::milliseconds LastRetry{60000};

    explicit MqttConnection(Options options, QObject *parent = nullptr);
    ~MqttConnection() override;

    void start();
    bool isConnected() const { return m_connected; }
    // False when there is no connection; the message is not kept. `messageId` gets the id that
    // acknowledged() names once the broker has the message (QoS 1).
    bool publish(const QString &topic, const QByteArray &payload, bool retain, int qos = 1,
                 int *messageId = nullptr);
    bool subscribe(const QString &topic);
    // Tells the broker goodbye after `lastWords` (the will is then not published).
    void stop(const QString &lastTopic = QString(), const QByteArray &lastWords = QByteArray());

signals:
    void connected();
    void disconnected();
    void messageReceived(const QString &topic, const QByteArray &payload);
    // The broker has a message published with this id.
    void acknowledged(int messageId);

private:
    void resolveAndConnect();
    void connectTo(const QString &address);
    void watchSocket();
    void unwatchSocket();
    void readable();
    void writable();
    void housekeeping();
    void updateWriteWatch();
    void lost(const QString &why);
    void scheduleRetry();
    void note(const QString &problem);

    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onMessage(mosquitto *, void *self, const struct mosquitto_message *message);
    static void onPublish(mosquitto *, void *self, int messageId);

    Options m_options;
    mosquitto *m_mosq = nullptr;
    std::unique_ptr<QSocketNotifier> m_read;
    std::unique_ptr<QSocketNotifier> m_write;
    QTimer m_housekeeping; // keepalive pings and their answers
    QTimer m_retry;
    std::chrono::milliseconds m_retryDelay;
    bool m_connected = false;
    bool m_stopping = false;
    int m_lookup = -1;
    int m_attempt = 0; // connections tried, so a late timeout knows its own
    ChangeNotice m_notice;
};
