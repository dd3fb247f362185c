#include "integrations/MqttConnection.h"

#include "records/EventLog.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::chrono::seconds kConnectTimeout{30};

void initLibrary()
{
    static const bool done = [] {
        mosquitto_lib_init();
        return true;
    }();
    (void)done;
}

} // namespace

MqttConnection::MqttConnection(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_retryDelay(m_options.firstRetry)
{
    initLibrary();
    m_mosq = mosquitto_new(m_options.clientId.toUtf8().constData(), true, this);
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (!m_options.user.isEmpty())
        mosquitto_username_pw_set(
            m_mosq, m_options.user.toUtf8().constData(),
            m_options.password.isEmpty() ? nullptr : m_options.password.toUtf8().constData());
    if (!m_options.willTopic.isEmpty())
        mosquitto_will_set(m_mosq, m_options.willTopic.toUtf8().constData(),
                           int(m_options.willPayload.size()), m_options.willPayload.constData(), 1,
                           true);
    if (m_options.tls) {
        if (m_options.caFile.isEmpty())
            mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            mosquitto_tls_set(m_mosq, QFile::encodeName(m_options.caFile).constData(), nullptr,
                              nullptr, nullptr, nullptr);
    }
    mosquitto_connect_callback_set(m_mosq, &MqttConnection::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttConnection::onDisconnect);
    mosquitto_message_callback_set(m_mosq, &MqttConnection::onMessage);
    mosquitto_publish_callback_set(m_mosq, &MqttConnection::onPublish);

    // libmosquitto sends its ping once the keepalive has passed without traffic; looking four
    // times per keepalive keeps the broker (which waits one and a half) from giving up on us.
    m_housekeeping.setInterval(
        std::chrono::duration_cast<std::chrono::milliseconds>(m_options.keepAlive) / 4);
    connect(&m_housekeeping, &QTimer::timeout, this, &MqttConnection::housekeeping);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttConnection::resolveAndConnect);
}

MqttConnection::~MqttConnection()
{
    if (m_lookup >= 0)
        QHostInfo::abortHostLookup(m_lookup);
    unwatchSocket();
    mosquitto_destroy(m_mosq);
}

void MqttConnection::start()
{
    m_stopping = false;
    resolveAndConnect();
}

void MqttConnection::resolveAndConnect()
{
    // libmosquitto resolves a name on the calling thread; a name server that is down with the
    // mains would stall the polls. The name is looked up off the event loop first.
    const QHostAddress literal(m_options.host);
    if (!literal.isNull()) {
        connectTo(m_options.host);
        return;
    }
    m_lookup = QHostInfo::lookupHost(m_options.host, this, [this](const QHostInfo &info) {
        m_lookup = -1;
        if (m_stopping)
            return;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            note(QStringLiteral("MQTT: the broker's name %1 does not resolve: %2")
                     .arg(m_options.host, info.errorString()));
            scheduleRetry();
            return;
        }
        // Over TLS the certificate is checked against the name, so the name is what connects
        // (its lookup has just been answered); a plain connection takes the address found.
        connectTo(m_options.tls ? m_options.host : info.addresses().constFirst().toString());
    });
}

void MqttConnection::connectTo(const QString &address)
{
    const int rc = mosquitto_connect_async(m_mosq, address.toUtf8().constData(), m_options.port,
                                           int(m_options.keepAlive.count()));
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(QString::fromUtf8(rc == MOSQ_ERR_ERRNO ? strerror(errno) : mosquitto_strerror(rc)));
        return;
    }
    watchSocket();
    m_housekeeping.start();
    // A broker that takes the connection and never answers it is given up like one that refuses.
    QTimer::singleShot(kConnectTimeout, this, [this, attempt = ++m_attempt] {
        if (!m_connected && !m_stopping && m_attempt == attempt && m_read)
            lost(
                QStringLiteral("no answer to the connection in %1 s").arg(kConnectTimeout.count()));
    });
}

void MqttConnection::watchSocket()
{
    const int fd = mosquitto_socket(m_mosq);
    if (m_read && int(m_read->socket()) == fd)
        return;
    unwatchSocket();
    if (fd < 0)
        return;
    m_read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_read.get(), &QSocketNotifier::activated, this, &MqttConnection::readable);
    m_write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(m_write.get(), &QSocketNotifier::activated, this, &MqttConnection::writable);
    updateWriteWatch();
}

void MqttConnection::unwatchSocket()
{
    m_read.reset();
    m_write.reset();
}

void MqttConnection::readable()
{
    housekeeping();
}

void MqttConnection::writable()
{
    housekeeping();
}

void MqttConnection::housekeeping()
{
    // One pass of the library's own loop without waiting: it reads, writes, finishes a
    // connection or a TLS handshake in progress, and sends or checks the keepalive ping.
    const int rc = mosquitto_loop(m_mosq, 0, 1);
    if (m_stopping)
        return;
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(QString::fromUtf8(rc == MOSQ_ERR_ERRNO ? strerror(errno) : mosquitto_strerror(rc)));
        return;
    }
    // The library closes a socket it gave up on; a notifier must not outlive its descriptor.
    if (mosquitto_socket(m_mosq) < 0) {
        lost(QStringLiteral("the connection closed"));
        return;
    }
    updateWriteWatch();
    // A recovery within the quiet minute is written once that minute is over.
    if (m_connected)
        note(QString());
}

void MqttConnection::updateWriteWatch()
{
    if (m_write)
        m_write->setEnabled(mosquitto_want_write(m_mosq));
}

bool MqttConnection::publish(const QString &topic, const QByteArray &payload, bool retain, int qos,
                             int *messageId)
{
    if (!m_connected)
        return false;
    const int rc = mosquitto_publish(m_mosq, messageId, topic.toUtf8().constData(),
                                     int(payload.size()), payload.constData(), qos, retain);
    updateWriteWatch();
    return rc == MOSQ_ERR_SUCCESS;
}

bool MqttConnection::subscribe(const QString &topic)
{
    if (!m_connected)
        return false;
    const int rc = mosquitto_subscribe(m_mosq, nullptr, topic.toUtf8().constData(), 1);
    updateWriteWatch();
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttConnection::stop(const QString &lastTopic, const QByteArray &lastWords)
{
    if (!lastTopic.isEmpty())
        publish(lastTopic, lastWords, true);
    m_stopping = true;
    m_retry.stop();
    m_housekeeping.stop();
    if (m_connected) {
        mosquitto_disconnect(m_mosq);
        // The goodbye goes out now: nothing runs the loop after this.
        mosquitto_loop(m_mosq, 0, 1);
    }
    m_connected = false;
    unwatchSocket();
}

void MqttConnection::lost(const QString &why)
{
    const bool was = m_connected;
    m_connected = false;
    unwatchSocket();
    m_housekeeping.stop();
    mosquitto_disconnect(m_mosq);
    note(QStringLiteral("MQTT: broker %1: %2")
             .arg(QStringLiteral("%1:%2").arg(m_options.host).arg(m_options.port), why));
    if (was)
        emit disconnected();
    scheduleRetry();
}

void MqttConnection::scheduleRetry()
{
    if (m_stopping || m_retry.isActive())
        return;
    m_retry.start(m_retryDelay);
    m_retryDelay = std::min(m_retryDelay * 2, LastRetry);
}

void MqttConnection::note(const QString &problem)
{
    const QString recovered =
        QStringLiteral("MQTT: connected to broker %1:%2").arg(m_options.host).arg(m_options.port);
    if (const std::optional<ChangeNotice::Line> line = m_notice.note(problem, recovered))
        WriteLog(line->text, line->priority);
}

void MqttConnection::onConnect(mosquitto *, void *self, int rc)
{
    auto *c = static_cast<MqttConnection *>(self);
    if (rc != 0) {
        // Queued: the library is still inside its loop, which lost() would tear down.
        QMetaObject::invokeMethod(
            c,
            [c, why = QString::fromUtf8(mosquitto_connack_string(rc))] {
                c->lost(QStringLiteral("refused the connection: %1").arg(why));
            },
            Qt::QueuedConnection);
        return;
    }
    c->m_connected = true;
    c->m_retryDelay = c->m_options.firstRetry;
    c->note(QString());
    emit c->connected();
}

void MqttConnection::onDisconnect(mosquitto *, void *self, int rc)
{
    auto *c = static_cast<MqttConnection *>(self);
    if (rc == 0 || c->m_stopping)
        return;
    QMetaObject::invokeMethod(
        c,
        [c, why = QString::fromUtf8(mosquitto_strerror(rc))] {
            if (c->m_connected)
                c->lost(why);
        },
        Qt::QueuedConnection);
}

void MqttConnection::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *c = static_cast<MqttConnection *>(self);
    emit c->messageReceived(
        QString::fromUtf8(message->topic),
        QByteArray(static_cast<const char *>(message->payload), message->payloadlen));
}

void MqttConnection::onPublish(mosquitto *, void *self, int messageId)
{
    emit static_cast<MqttConnection *>(self)->acknowledged(messageId);
}
