/*
 * Remembers the last reported state and raises an event where a new report begins something. The
 * input methods update the stored fields first, then make() copies name, readings and seconds left
 * into an event, and raise() writes its texts and emits it. That order matters: a field changed
 * after make() is missing from the event. Refusals, battery notices and forced stages are passed
 * on without comparison.
 */
#include "integrations/EventSource.h"

#include "integrations/EventsLog.h"
#include "platform/Clock.h"

using Kind = MonitorEvent::Kind;

EventSource::EventSource(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

MonitorEvent EventSource::make(Kind kind) const
{
    MonitorEvent event;
    event.kind = kind;
    event.at = m_clock.now();
    event.upsName = m_upsName;
    event.readings = m_readings;
    event.secondsLeft = m_secondsLeft;
    return event;
}

void EventSource::raise(Kind kind)
{
    raise(make(kind));
}

void EventSource::raise(MonitorEvent event)
{
    event.writeTexts();
    qCDebug(lcEvents) << "event" << event.name();
    emit eventOccurred(event);
}

void EventSource::statusDecoded(const UpsReading &reading, const PowerFlags &power,
                                std::optional<int> secondsLeft)
{
    // Other replies change nothing and do not count as the first one.
    if (reading.kind != UpsReading::Kind::Status)
        return;
    m_readings = reading.values;
    m_secondsLeft = secondsLeft;
    const bool first = !m_seenReply;
    // The new state is stored before any event goes out; `before` is what the comparisons below
    // use.
    const PowerFlags before = std::exchange(m_lastPower, power);
    m_seenReply = true;

    // The first reply tells how things stand: on line, or each failure that holds.
    const auto rose = [first](bool now, bool was) { return now && (first || !was); };
    // For the first reply only; a later return of mains is MainsBack. A first reply with mains
    // failed and battery low gives OnBattery, then LowBattery.
    if (first && !power.mainsFailed)
        raise(Kind::Online);
    if (rose(power.mainsFailed, before.mainsFailed))
        raise(Kind::OnBattery);
    if (!first && !power.mainsFailed && before.mainsFailed) {
        m_alertRaised = false; // the next outage's alert is a new one
        raise(Kind::MainsBack);
    }
    if (rose(power.batteryLow, before.batteryLow))
        raise(Kind::LowBattery);
    if (rose(power.upsFailed, before.upsFailed))
        raise(Kind::UpsFailure);
    if (rose(power.bypass, before.bypass))
        raise(Kind::Bypass);

    // The UPS says a test runs while it runs; what held meanwhile is its result.
    if (reading.status.selfTest) {
        // Cleared only when a test begins, so trouble in any of its replies is kept to the end.
        if (!m_testRunning)
            m_testTroubled = false;
        m_testRunning = true;
        m_testTroubled = m_testTroubled || power.batteryLow || power.upsFailed;
    } else if (m_testRunning) {
        m_testRunning = false;
        // Mains failed in the reply that ends the test outranks trouble: the result is
        // Interrupted. A low battery seen midway and gone by the end still gives Failed.
        MonitorEvent event = make(Kind::SelfTestResult);
        if (power.mainsFailed)
            event.testResult = MonitorEvent::TestResult::Interrupted;
        else if (m_testTroubled || power.batteryLow || power.upsFailed)
            event.testResult = MonitorEvent::TestResult::Failed;
        raise(event);
    }
}

void EventSource::linkChanged(LinkState::Link now, LinkState::Link before)
{
    if (now == LinkState::Link::Lost) {
        // What the UPS said last no longer holds; the window empties its readings too.
        m_readings = {};
        // Raised after the readings are emptied, so the event carries none.
        raise(Kind::LinkLost);
    } else if (now == LinkState::Link::Connected && before == LinkState::Link::Lost) {
        // Needs a loss before it; a first connection raises nothing.
        raise(Kind::LinkBack);
    }
}

void EventSource::countdownChanged(bool running, std::optional<int> secondsLeft)
{
    m_secondsLeft = secondsLeft;
    // Ticks of a running countdown only renew the seconds; it must stop before another start
    // counts.
    const bool started = running && !m_counting;
    m_counting = running;
    if (started)
        raise(Kind::CountdownStarted);
}

void EventSource::alertRequested(std::optional<int> secondsLeft)
{
    // Stored even when the alert is a repeat, so later events carry the newest seconds.
    m_secondsLeft = secondsLeft;
    if (m_alertRaised)
        return;
    m_alertRaised = true;
    raise(Kind::AlertShown);
}

void EventSource::shutdownBegun()
{
    raise(Kind::ShutdownBegun);
}

void EventSource::powerOffRefused(const QString &why)
{
    MonitorEvent event = make(Kind::PowerOffRefused);
    event.refusal = why;
    raise(event);
}

void EventSource::batteryReplaceDue(const QString &text)
{
    MonitorEvent event = make(Kind::BatteryReplace);
    event.detail = text;
    raise(event);
}

void EventSource::batteryWarning(const QString &text)
{
    MonitorEvent event = make(Kind::BatteryWarning);
    event.detail = text;
    raise(event);
}

void EventSource::stageForced(const QString &stage)
{
    MonitorEvent event = make(Kind::StageShutdown);
    event.stage = stage;
    raise(event);
}

void EventSource::shutdownAhead(const QDateTime &when)
{
    // Only the last time is remembered: ticks for the same `when` give one event, a changed time
    // gives another.
    if (when == m_aheadAnnounced)
        return;
    m_aheadAnnounced = when;
    MonitorEvent event = make(Kind::ShutdownAhead);
    event.scheduledAt = when;
    raise(event);
}
