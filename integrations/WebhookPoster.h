#pragma once

#include "integrations/EventFailureLog.h"
#include "integrations/MonitorEvent.h"
#include "integrations/OutboxQueue.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>

class Clock;
class PlatformFile;
class QNetworkAccessManager;

// Posts each event as JSON to [Webhook] Url= (ntfy's JSON publishing, Gotify's message API and
// the chat bridges take the same body: title, message, priority), through the outbox queue:
// in order, one at a time, and while the server cannot be reached the posts wait there and are
// tried again with a growing pause, so an outage's messages go out once the network is back.
class WebhookPoster : public QObject
{
    Q_OBJECT
public:
    static inline const QString Destination = QStringLiteral("webhook");
    static constexpr std::chrono::milliseconds FirstRetry{5000};
    static constexpr std::chrono::milliseconds LongestRetry{300000};
    static constexpr std::chrono::milliseconds PostTimeLimit{15000};

    struct Config
    {
        QUrl url;      // Url=, http or https
        QString topic; // Topic=: ntfy's, when the Url is the server's root
        EventFilter filter = EventFilter::all(); // On=
        QString problem;

        bool enabled() const { return url.isValid() && !url.isEmpty(); }
        static Config from(const PlatformFile &file);
    };

    WebhookPoster(Config config, OutboxQueue &queue, const Clock &clock, QObject *parent = nullptr);
    ~WebhookPoster() override;

    const Config &config() const { return m_config; }
    // Queued (a repeat within the minute is dropped there) and sent when its turn comes.
    void post(const MonitorEvent &event);
    // The pauses between tries while the server cannot be reached: from `first`, doubled at
    // each failure, up to `longest`.
    void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    // Tries the oldest waiting post now, unless one is out.
    void sendNext();
    bool sending() const { return m_reply != nullptr; }
    bool retryPending() const { return m_retry.isActive(); }

    static QByteArray payloadOf(const MonitorEvent &event, const QString &topic);

signals:
    // A post was taken by the server (a 2xx answer).
    void delivered();

private:
    void replied();
    void tryAgainLater(const QString &why);

    Config m_config;
    OutboxQueue &m_queue;
    EventFailureLog m_failures;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_reply;
    quint64 m_sendingId = 0;
    QTimer m_retry;
    std::chrono::milliseconds m_firstRetry = FirstRetry;
    std::chrono::milliseconds m_longestRetry = LongestRetry;
    std::chrono::milliseconds m_nextRetry = FirstRetry;
};
