#pragma once

#include "common/PowerState.h"
#include "common/UpsReading.h"
#include "integrations/MonitorEvent.h"
#include "upslink/LinkState.h"

#include <QDateTime>
#include <QObject>

#include <optional>

class Clock;

// Turns the typed state into the monitor's events, each once when it begins: the power state at
// each decoded status reply (what changed since the last reply heard, kept through a lost link
// and a reload of the window as the notifications keep it), the link, the countdown, the alert,
// the shutdown sequence, the UPS's self-test bit and the schedule's announcement. The wiring
// calls it in the order the state changes; nothing here reads a label.
class EventSource : public QObject
{
    Q_OBJECT
public:
    explicit EventSource(const Clock &clock, QObject *parent = nullptr);

    // UPSNAME: the name the network clients know the UPS by, or the followed server's UPS.
    void setUpsName(const QString &name) { m_upsName = name; }

    // A decoded status reply, after the power-state step: the power state it wrote and the
    // countdown's seconds then.
    void statusDecoded(const UpsReading &reading, const PowerFlags &power,
                       std::optional<int> secondsLeft);
    void linkChanged(LinkState::Link now, LinkState::Link before);
    // The countdown started or stopped counting, or ticked: its seconds left, none when it
    // does not count.
    void countdownChanged(bool running, std::optional<int> secondsLeft);
    // The countdown asked for the alert, with its seconds left then (its tick tells them only
    // after); it asks again every few seconds while it is up, which is one event until mains is
    // back.
    void alertRequested(std::optional<int> secondsLeft);
    void shutdownBegun();
    void powerOffRefused(const QString &why);
    // The schedule announces a shutdown at `when`, at each of its ticks in the minute before.
    void shutdownAhead(const QDateTime &when);
    // The battery's replacement reminder, and a warning of its self-test's record: `text` is
    // what the window and the log say.
    void batteryReplaceDue(const QString &text);
    void batteryWarning(const QString &text);
    // The network server set FSD on a stage's UPS name: once per outage, as the server does.
    void stageForced(const QString &stage);

signals:
    void eventOccurred(const MonitorEvent &event);

private:
    void raise(MonitorEvent::Kind kind);
    // Its texts written in the language of the moment.
    void raise(MonitorEvent event);
    MonitorEvent make(MonitorEvent::Kind kind) const;

    const Clock &m_clock;
    QString m_upsName;
    bool m_seenReply = false;
    PowerFlags m_lastPower;
    std::array<std::optional<float>, UpsReading::MeasurementCount> m_readings{};
    bool m_counting = false;
    std::optional<int> m_secondsLeft;
    bool m_alertRaised = false;
    // A self-test runs since an earlier reply; whether a low battery or a fault came during it.
    bool m_testRunning = false;
    bool m_testTroubled = false;
    QDateTime m_aheadAnnounced;
};
