#include "desktop/PowerNotices.h"

#include "desktop/DesktopTexts.h"
#include "platform/Clock.h"

#include <utility>

using Kind = DesktopNotice::Kind;
using Slot = DesktopNotice::Slot;
using DesktopTexts::Id;
using DesktopTexts::text;

namespace {

// A count seen again a reply later has moved on by the time between them; only a jump
// beyond that (a low battery's cut, new settings) moves the shutdown time.
constexpr qint64 kDeadlineSlackSeconds = 3;
// A scheduled shutdown that has not come this long after its time was taken off the
// schedule.
constexpr qint64 kScheduleOverdueSeconds = 60;

} // namespace

PowerNotices::PowerNotices(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    m_refresh.setInterval(RefreshInterval);
    connect(&m_refresh, &QTimer::timeout, this, &PowerNotices::refresh);
}

void PowerNotices::statusDecoded(const DesktopStatus &status)
{
    if (m_seenReply && !m_linkUp && m_linkLossShown) {
        m_linkLossShown = false;
        emit noticeDue(DesktopNotice::make(Kind::LinkBack));
    }
    m_seenReply = true;
    m_linkUp = true;

    const PowerFlags &power = status.power;
    const PowerFlags before = std::exchange(m_lastPower, power);
    if (power.upsFailed && !before.upsFailed)
        emit noticeDue(DesktopNotice::make(Kind::UpsFault));
    else if (!power.upsFailed && before.upsFailed)
        withdraw(Slot::Fault);

    // A failure present at the first reply is announced: it may be the reason the user
    // looks. Mains "back" needs a failure seen before.
    const bool mainsBack = before.mainsFailed && !power.mainsFailed;
    const bool batteryLowBegins = power.batteryLow && !before.batteryLow;
    const bool mainsFailBegins = power.mainsFailed && !before.mainsFailed;

    const bool outage = power.mainsFailed || status.countdownSeconds >= 0;
    if (m_shutdownAnnounced) {
        // The power notice now tells the shutdown; nothing of the replies changes it.
    } else if (outage) {
        if (status.countdownSeconds >= 0) {
            const QDateTime due = m_clock.now().addSecs(status.countdownSeconds);
            if (!m_deadline || std::abs(m_deadline->secsTo(due)) > kDeadlineSlackSeconds)
                setDeadline(due);
        }
        if (batteryLowBegins)
            m_headline = Kind::BatteryLow;
        else if (mainsFailBegins || !m_headline || *m_headline == Kind::LinkLost ||
                 *m_headline == Kind::ScheduledShutdown)
            m_headline = power.batteryLow ? Kind::BatteryLow : Kind::MainsFailed;
        updatePower();
    } else {
        if (m_headline && *m_headline != Kind::ScheduledShutdown)
            withdraw(Slot::Power);
        if (batteryLowBegins) {
            // On mains the battery charges again: worth knowing, not an alarm.
            DesktopNotice n = DesktopNotice::make(Kind::BatteryLow);
            n.urgency = DesktopNotice::Urgency::Normal;
            n.slot = Slot::None;
            n.expireMs = DesktopNotice::PassingMs;
            emit noticeDue(n);
        }
    }
    if (mainsBack)
        emit noticeDue(DesktopNotice::make(Kind::MainsBack));
}

void PowerNotices::linkLost(bool countdownGoesOn)
{
    if (!m_linkUp)
        return;
    m_linkUp = false;
    // Once the shutdown has begun the UPS is no longer polled: its silence means nothing.
    if (m_shutdownAnnounced)
        return;
    // During a failure the count goes on without the UPS: the outage's notice says so.
    if (countdownGoesOn) {
        if (m_headline == Kind::ScheduledShutdown)
            setDeadline(std::nullopt); // the schedule's time, not the count's
        m_headline = Kind::LinkLost;
        updatePower();
        return;
    }
    m_linkLossShown = true;
    emit noticeDue(DesktopNotice::make(Kind::LinkLost));
}

void PowerNotices::countdownTicked(int secondsLeft)
{
    // Only an outage's count already told; a reply tells the first one.
    if (m_shutdownAnnounced || !m_deadline || m_headline == Kind::ScheduledShutdown ||
        secondsLeft < 0)
        return;
    const QDateTime due = m_clock.now().addSecs(secondsLeft);
    if (std::abs(m_deadline->secsTo(due)) <= kDeadlineSlackSeconds)
        return;
    setDeadline(due);
    updatePower();
}

void PowerNotices::shutdownStarted()
{
    if (m_shutdownAnnounced)
        return;
    m_shutdownAnnounced = true;
    m_headline = Kind::ShutdownStarted;
    setDeadline(std::nullopt);
    updatePower();
}

void PowerNotices::applicationsWaitedFor(const QStringList &titles)
{
    if (titles == m_waitingFor)
        return;
    m_waitingFor = titles;
    if (!m_headline)
        m_headline = Kind::ShutdownStarted;
    updatePower();
}

void PowerNotices::applicationsLeftOpen(const QStringList &titles)
{
    // The wait is over, whatever it left.
    m_waitingFor.clear();
    if (titles.isEmpty()) {
        updatePower();
        return;
    }
    m_leftOpen = titles;
    if (!m_headline)
        m_headline = Kind::ShutdownStarted;
    updatePower();
}

void PowerNotices::powerOffRefused(const QString &text)
{
    m_shutdownAnnounced = true;
    m_headline = Kind::PowerOffRefused;
    m_refusal = text.simplified();
    setDeadline(std::nullopt);
    updatePower();
}

void PowerNotices::shutdownCalledOff()
{
    m_shutdownAnnounced = false;
    m_refusal.clear();
    withdraw(Slot::Power);
}

void PowerNotices::scheduledShutdownAhead(const QDateTime &when)
{
    // An outage's notice already tells when the computer goes.
    if (m_shutdownAnnounced || (m_headline && *m_headline != Kind::ScheduledShutdown))
        return;
    m_headline = Kind::ScheduledShutdown;
    if (!m_deadline || *m_deadline != when)
        setDeadline(when);
    updatePower();
}

void PowerNotices::refresh()
{
    if (m_headline == Kind::ScheduledShutdown && m_deadline &&
        m_deadline->secsTo(m_clock.now()) > kScheduleOverdueSeconds) {
        withdraw(Slot::Power);
        return;
    }
    updatePower();
}

void PowerNotices::setDeadline(std::optional<QDateTime> deadline)
{
    m_deadline = std::move(deadline);
    if (m_deadline && !m_refresh.isActive())
        m_refresh.start();
    else if (!m_deadline)
        m_refresh.stop();
}

void PowerNotices::updatePower()
{
    if (!m_headline)
        return;
    DesktopNotice n = DesktopNotice::make(*m_headline);
    if (*m_headline == Kind::LinkLost)
        n.body = text(Id::LinkLostCountingBody);
    else if (*m_headline == Kind::PowerOffRefused)
        n.body = m_refusal;
    n.slot = Slot::Power;
    n.urgency = DesktopNotice::Urgency::Critical;
    n.expireMs = 0;
    QStringList sentences{n.body};
    if (m_deadline)
        sentences << DesktopTexts::shutsDownAt(*m_deadline, m_clock.now());
    if (!m_waitingFor.isEmpty())
        sentences << text(Id::WaitingFor).arg(m_waitingFor.join(text(Id::TitleSeparator)));
    if (!m_leftOpen.isEmpty())
        sentences << text(Id::StillOpen).arg(m_leftOpen.join(text(Id::TitleSeparator)));
    n.body = sentences.join(text(Id::SentenceSeparator));
    if (n.title == m_shownTitle && n.body == m_shownBody)
        return;
    const QStringList named = m_waitingFor + m_leftOpen;
    n.news = named != m_shownNames && !named.isEmpty();
    m_shownNames = named;
    m_shownTitle = n.title;
    m_shownBody = n.body;
    emit noticeDue(n);
}

void PowerNotices::withdraw(Slot slot)
{
    if (slot == Slot::Power) {
        const bool shown = !m_shownTitle.isEmpty();
        m_headline.reset();
        m_waitingFor.clear();
        m_leftOpen.clear();
        m_shownTitle.clear();
        m_shownBody.clear();
        m_shownNames.clear();
        setDeadline(std::nullopt);
        if (!shown)
            return;
    }
    emit noticeDue(DesktopNotice::withdrawn(slot));
}
