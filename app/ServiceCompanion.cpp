#include "app/ServiceCompanion.h"

#include "app/MainController.h"
#include "app/ServiceNotices.h"
#include "common/Module1.h"
#include "platform/Clock.h"

namespace {

// The alert window's own English texts, which it shows in either language.
const char kAlertText[] = "Warning! AC Fail! System Will Shutdown After: %1 s";

} // namespace

ServiceCompanion::ServiceCompanion(MainController &controller, const QString &programFolder,
                                   const HistoryConfig &history, QObject *parent)
    : QObject(parent), m_history(programFolder, history, wallClock())
{
    connect(&m_notices, &PowerNotices::noticeDue, this, &ServiceCompanion::announce);
    UpsLink &link = controller.upsLink();
    // After the power-state step: the notices take the power state it wrote.
    const Countdown &countdown = controller.countdown();
    const PowerState &power = controller.powerState();
    connect(&link, &UpsLink::replyDecoded, this, [this, &power, &countdown](const UpsReading &r) {
        onReplyDecoded(r, power.flags(), countdown.secondsLeft());
    });
    // After the countdown's own handling of the loss (connected by the controller).
    connect(&link, &UpsLink::linkLost, this,
            [this, &countdown] { onLinkLost(countdown.countingWithoutLink()); });
    connect(&controller.shutdownSequence(), &ShutdownSequence::begun, this,
            &ServiceCompanion::onShutdownStarted);
    connect(&controller.shutdownSequence(), &ShutdownSequence::calledOff, &m_notices,
            &PowerNotices::shutdownCalledOff);
    // The alert comes back every few seconds while it is open; one line says it was raised.
    connect(&controller, &MainController::alertRequested, this, [this, &countdown] {
        if (m_alertShown)
            return;
        m_alertShown = true;
        ServiceNotices::notice(QString::fromLatin1(kAlertText).arg(countdown.countdownSeconds()),
                               Priority::Notice);
    });
}

ServiceCompanion::~ServiceCompanion() = default;

void ServiceCompanion::onReplyDecoded(const UpsReading &reading, const PowerFlags &power,
                                      std::optional<int> countdownSeconds)
{
    if (reading.kind != UpsReading::Kind::Status)
        return;
    m_status = DesktopStatus::fromReading(reading, power, countdownSeconds);
    // Mains back closes the alert; a new failure raises it again.
    if (!m_status.power.mainsFailed)
        m_alertShown = false;
    m_history.replyDecoded(reading);
    m_notices.statusDecoded(m_status);
}

void ServiceCompanion::onLinkLost(bool countdownGoesOn)
{
    m_history.flush(); // nothing more comes until the UPS answers again
    m_notices.linkLost(countdownGoesOn);
}

void ServiceCompanion::onShutdownStarted()
{
    m_history.flush();
    m_notices.shutdownStarted();
}

void ServiceCompanion::announce(const DesktopNotice &notice)
{
    // The log keeps what happened: a withdrawn notice says nothing, and the time left
    // counting down in place is no new event.
    if (notice.kind == DesktopNotice::Kind::Withdrawn) {
        if (notice.slot == DesktopNotice::Slot::Power)
            m_lastPowerTitle.clear();
        return;
    }
    if (notice.slot == DesktopNotice::Slot::Power) {
        if (notice.title == m_lastPowerTitle)
            return;
        m_lastPowerTitle = notice.title;
    }
    ServiceNotices::notice(notice);
}
