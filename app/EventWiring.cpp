/*
 * Translates the controller's signals into calls on one EventSource, whose events go on to the
 * event command and the webhook, each built only when the platform file enables it. The handlers
 * read the countdown and the power flags at the moment of the signal. Qt calls slots in the order
 * they were connected, so this has to be built after the controller has connected its own. The
 * battery and the network server are joined afterwards through followBattery and followStages.
 */
#include "app/EventWiring.h"

#include "app/BatteryWiring.h"
#include "app/MainController.h"
#include "common/ProgramFolder.h"
#include "netserver/NetworkServerConfig.h"
#include "netserver/NetworkUpsServer.h"
#include "platform/Clock.h"
#include "platform/PlatformFile.h"
#include "records/EventLog.h"
#include "upslink/UpsSourceConfig.h"

QString EventWiring::upsNameFor(const UpsSourceConfig &source, const PlatformFile &platformFile)
{
    if (!source.followsNut())
        return NetworkServerConfig::from(platformFile).upsName;
    // The service on this machine: its UPS under the name it serves it.
    return source.localSocket.isEmpty() ? source.monitorName() : source.upsName;
}

EventWiring::EventWiring(MainController &controller, const PlatformFile &platformFile,
                         const QString &upsName, QObject *parent)
    : QObject(parent), m_events(wallClock())
{
    m_events.setUpsName(upsName);
    EventCommand::Config command = EventCommand::Config::from(platformFile);
    // Logged before the config is moved from below. A problem does not itself switch the command
    // off; enabled() decides that.
    if (!command.problem.isEmpty())
        WriteLog(command.problem, Priority::Warning);
    if (command.enabled())
        m_command = std::make_unique<EventCommand>(std::move(command), wallClock());
    WebhookPoster::Config webhook = WebhookPoster::Config::from(platformFile);
    if (!webhook.problem.isEmpty())
        WriteLog(webhook.problem, Priority::Warning);
    if (webhook.enabled()) {
        // outbox() creates the queue here at the latest. m_outbox is declared before m_webhook, so
        // the poster is destroyed before the queue it was given; keep that order.
        m_webhook = std::make_unique<WebhookPoster>(std::move(webhook), outbox(), wallClock());
        // The end-to-end tests' server comes back sooner than a real one is tried again.
        if (const int ms = qEnvironmentVariableIntValue("KESTREL_WEBHOOK_RETRY_MS"); ms > 0)
            m_webhook->setRetryDelays(std::chrono::milliseconds(ms), std::chrono::milliseconds(ms));
    }
    if (m_command)
        connect(&m_events, &EventSource::eventOccurred, m_command.get(), &EventCommand::run);
    if (m_webhook)
        connect(&m_events, &EventSource::eventOccurred, m_webhook.get(), &WebhookPoster::post);

    // After the controller's handlers: the reply's power state is written, and a countdown it
    // started or stopped is known.
    UpsLink &link = controller.upsLink();
    const PowerState &power = controller.powerState();
    const Countdown &countdown = controller.countdown();
    // The lambda holds references to the controller's power state and countdown, so the controller
    // must outlive this connection.
    connect(&link, &UpsLink::replyDecoded, this, [this, &power, &countdown](const UpsReading &r) {
        m_events.statusDecoded(r, power.flags(), countdown.secondsLeft());
    });
    connect(
        &link.linkState(), &LinkState::linkChanged, this,
        [this](LinkState::Link now, LinkState::Link before) { m_events.linkChanged(now, before); });
    // Starts and stops arrive here and each tick through the next connection; both end in
    // countdownChanged, which therefore also gets repeated calls with an unchanged running state.
    connect(&countdown, &Countdown::runningChanged, this, [this, &countdown](bool running) {
        m_events.countdownChanged(running, countdown.secondsLeft());
    });
    connect(&countdown, &Countdown::ticked, this, [this, &countdown] {
        m_events.countdownChanged(countdown.running(), countdown.secondsLeft());
    });
    // The alert shows CountdownSeconds, counting or not (a low battery with mains normal).
    connect(&controller, &MainController::alertRequested, this,
            [this, &countdown] { m_events.alertRequested(countdown.countdownSeconds()); });
    ShutdownSequence &shutdown = controller.shutdownSequence();
    connect(&shutdown, &ShutdownSequence::begun, this, [this] { m_events.shutdownBegun(); });
    connect(&shutdown, &ShutdownSequence::powerOffRefused, this,
            [this](const QString &why) { m_events.powerOffRefused(why); });
    connect(&controller.scheduleRunner(), &ScheduleRunner::shutdownAhead, this,
            [this](const QDateTime &when) { m_events.shutdownAhead(when); });
}

EventWiring::~EventWiring() = default;

// Call it once per battery: lambda connections are not deduplicated, so a second call would report
// each warning twice.
void EventWiring::followBattery(const BatteryWiring &battery)
{
    connect(&battery, &BatteryWiring::replaceDue, this,
            [this](const QString &text) { m_events.batteryReplaceDue(text); });
    connect(&battery, &BatteryWiring::warning, this,
            [this](const QString &text) { m_events.batteryWarning(text); });
}

OutboxQueue &EventWiring::outbox()
{
    // Made on first use, so a run that needs no queue builds none; later callers share the same
    // one.
    if (!m_outbox)
        m_outbox =
            std::make_unique<OutboxQueue>(programFile(QStringLiteral("outbox.queue")), wallClock());
    return *m_outbox;
}

void EventWiring::followStages(const NetworkUpsServer &server)
{
    connect(&server, &NetworkUpsServer::stageForced, &m_events,
            [this](const QString &stage) { m_events.stageForced(stage); });
}
