/*
 * Turns monitor events into JSON posts and sends them one at a time from the outbox queue. post()
 * only filters and enqueues; the queue's signal, the retry timer and a single shot at construction
 * all lead to sendNext(). A message stays in the queue while it is out, and replied() decides its
 * fate: a 2xx answer or a final refusal removes it and the next one goes, anything else keeps it
 * and starts the retry timer. A reply in flight or a running retry timer makes sendNext() return
 * at once, which is what keeps the order.
 */
#include "integrations/WebhookPoster.h"

#include "integrations/EventsLog.h"
#include "platform/PlatformFile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

using Kind = MonitorEvent::Kind;

// ntfy's 1 to 5 (Gotify takes them as they are): what needs someone now is urgent.
int priorityOf(const MonitorEvent &event)
{
    // The kinds that break out of the switch get 3, as would a kind that is not listed.
    switch (event.kind) {
    case Kind::LowBattery:
    case Kind::UpsFailure:
    case Kind::AlertShown:
    case Kind::ShutdownBegun:
    case Kind::PowerOffRefused:
        return 5;
    case Kind::OnBattery:
    case Kind::Bypass:
    case Kind::LinkLost:
    case Kind::CountdownStarted:
    case Kind::ShutdownAhead:
    case Kind::BatteryReplace:
    case Kind::BatteryWarning:
    case Kind::StageShutdown:
        return 4;
    case Kind::SelfTestResult:
        return event.testResult == MonitorEvent::TestResult::Passed ? 3 : 4;
    case Kind::Online:
    case Kind::LinkBack:
    case Kind::MainsBack:
        break;
    }
    return 3;
}

// The server said no to this post for good: trying it again would hold every later one.
bool refusedForGood(int status)
{
    // 408 and 429 ask for another try, so they are kept. Status 0 (no HTTP answer), 3xx and 5xx
    // are outside the range and are kept too: 404 is dropped, 503 is tried again.
    return status >= 400 && status < 500 && status != 408 && status != 429;
}

// The URL as a log line may show it: no password, no query (a token goes there).
QString shown(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
}

} // namespace

WebhookPoster::Config WebhookPoster::Config::from(const PlatformFile &file)
{
    const PlatformSection section = file.section(QStringLiteral("Webhook"));
    Config config;
    const QString url = section.value(QStringLiteral("Url"));
    config.topic = section.value(QStringLiteral("Topic"));
    QStringList problems;
    config.filter = EventFilter::read(section.value(QStringLiteral("On")), &problems);
    // An empty Url= is no problem: config.url stays empty and enabled() is false. A rejected
    // address also leaves it empty, but is reported.
    if (!url.isEmpty()) {
        const QUrl parsed(url, QUrl::StrictMode);
        const QString scheme = parsed.scheme().toLower();
        if (parsed.isValid() && !parsed.host().isEmpty() &&
            (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
            config.url = parsed;
        else
            problems.append(QStringLiteral("Url=%1 is not an http:// or https:// address: no "
                                           "webhook is posted")
                                .arg(shown(parsed)));
    }
    // A problem in On= is reported here as well, yet does not by itself turn posting off; only the
    // URL decides that.
    if (!problems.isEmpty())
        config.problem =
            QStringLiteral("[Webhook] in %1: %2")
                .arg(QDir::toNativeSeparators(section.file()), problems.join(QLatin1String("; ")));
    return config;
}

WebhookPoster::WebhookPoster(Config config, OutboxQueue &queue, const Clock &clock, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_queue(queue), m_failures(clock),
      m_network(std::make_unique<QNetworkAccessManager>())
{
    // A single-shot timer is already inactive when its timeout is raised, so sendNext() gets past
    // its isActive() check.
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &WebhookPoster::sendNext);
    connect(&m_queue, &OutboxQueue::queued, this, [this](const QString &destination) {
        if (destination == Destination)
            sendNext();
    });
    // What an earlier run could not send goes first.
    QTimer::singleShot(0, this, &WebhookPoster::sendNext);
}

WebhookPoster::~WebhookPoster()
{
    // abort() raises finished at once, so the connection is cut first; otherwise replied() would
    // run on an object being destroyed. The message was not removed and stays in the queue.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void WebhookPoster::setRetryDelays(std::chrono::milliseconds first,
                                   std::chrono::milliseconds longest)
{
    // A retry already running keeps its pause; the new values count from the next failure.
    m_firstRetry = first;
    m_longestRetry = longest;
    m_nextRetry = first;
}

QByteArray WebhookPoster::payloadOf(const MonitorEvent &event, const QString &topic)
{
    QJsonObject body;
    if (!topic.isEmpty())
        body.insert(QStringLiteral("topic"), topic);
    body.insert(QStringLiteral("title"), event.title);
    body.insert(QStringLiteral("message"), event.message);
    body.insert(QStringLiteral("priority"), priorityOf(event));
    body.insert(QStringLiteral("tags"), QJsonArray{event.name()});
    body.insert(QStringLiteral("event"), event.name());
    body.insert(QStringLiteral("notifytype"), event.notifyType());
    body.insert(QStringLiteral("ups"), event.upsName);
    // With a fixed offset set, the ISO text carries it ("12:00:00+02:00"); a plain local time
    // would be written without one.
    body.insert(QStringLiteral("time"),
                event.at.toOffsetFromUtc(event.at.offsetFromUtc()).toString(Qt::ISODate));
    QJsonObject readings;
    // A reading without a value is left out, not sent as 0, so the object can be empty.
    for (std::size_t i = 0; i < event.readings.size(); ++i)
        if (event.readings[i])
            readings.insert(MonitorEvent::readingName(i), double(*event.readings[i]));
    body.insert(QStringLiteral("readings"), readings);
    if (event.secondsLeft)
        body.insert(QStringLiteral("time_left"), *event.secondsLeft);
    if (event.kind == Kind::PowerOffRefused)
        body.insert(QStringLiteral("refusal"), event.refusal);
    if (event.kind == Kind::SelfTestResult)
        body.insert(QStringLiteral("self_test"), MonitorEvent::testResultName(event.testResult));
    if (event.scheduledAt.isValid())
        body.insert(QStringLiteral("scheduled_at"), event.scheduledAt.toString(Qt::ISODate));
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void WebhookPoster::post(const MonitorEvent &event)
{
    if (!m_config.enabled() || !m_config.filter.contains(event.kind))
        return;
    // The queue's signal sends it when nothing is out.
    m_queue.enqueue(Destination, event.name(), payloadOf(event, m_config.topic));
}

void WebhookPoster::sendNext()
{
    if (!m_config.enabled() || m_reply || m_retry.isActive())
        return;
    const std::optional<OutboxQueue::Message> message = m_queue.next(Destination);
    if (!message)
        return;
    // Messages can be queued while this one is out, so its id is kept to remove exactly this one
    // later.
    m_sendingId = message->id;
    QNetworkRequest request(m_config.url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A stalled transfer is aborted and still raises finished. Without a limit m_reply could stay
    // set and hold up all later posts.
    request.setTransferTimeout(int(PostTimeLimit.count()));
    // A redirect could turn the post into a GET elsewhere; the address is the one configured.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    qCDebug(lcEvents) << "webhook post" << message->id;
    m_reply = m_network->post(request, message->payload);
    connect(m_reply, &QNetworkReply::finished, this, &WebhookPoster::replied);
}

void WebhookPoster::replied()
{
    // m_reply is cleared first, or the sendNext() calls below would return at once. The reply is
    // deleted later because its own signal is still being handled.
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        m_nextRetry = m_firstRetry;
        // Removed before the log text is built, so that the waiting count is meant to cover only
        // the messages still to go.
        m_queue.remove(m_sendingId);
        m_failures.recovered(QStringLiteral("Webhook %1 reached again: %2 waiting message(s) "
                                            "go out now")
                                 .arg(shown(m_config.url))
                                 .arg(m_queue.waiting(Destination)));
        emit delivered();
        sendNext();
        return;
    }
    if (refusedForGood(status)) {
        m_queue.remove(m_sendingId);
        m_failures.failed(
            QStringLiteral("Webhook %1 refused a message (HTTP %2 %3): it is "
                           "dropped")
                .arg(shown(m_config.url))
                .arg(status)
                .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
        sendNext();
        return;
    }
    // Reached without an HTTP answer (status 0, so Qt's error text is used) and for answers such
    // as a 302 or a 503. The message keeps its place in the queue.
    tryAgainLater(status != 0 ? QStringLiteral("HTTP %1").arg(status) : reply->errorString());
}

void WebhookPoster::tryAgainLater(const QString &why)
{
    m_failures.failed(QStringLiteral("Webhook %1 not reached (%2): %3 message(s) wait and are "
                                     "sent when it answers")
                          .arg(shown(m_config.url), why)
                          .arg(m_queue.waiting(Destination)));
    // Starts with the present pause, then doubles it for the next failure. With the default
    // delays: 5000, 10000, 20000, 40000, 80000, 160000 ms, then 300000, since 320000 is over the
    // limit. A delivery goes back to the first pause.
    m_retry.start(m_nextRetry);
    m_nextRetry = std::min(m_nextRetry * 2, m_longestRetry);
}
