#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>

class PowerState;

// The power-failure countdown driven by `Timer2`, once a second while a power
// failure is reported: counts the battery time down, shortens it on a low battery,
// asks for the alert in the last minutes and for the shutdown at zero. It owns its
// numbers; the status line is drawn from its timeLeftShown.
class Countdown : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds Timer2Interval{1000};

    // The derived times in seconds, from the settings of the moment. Worked in 32
    // bits: the settings allow 999 minutes, past what 16 bits hold.
    struct Times
    {
        int32_t full = 0;        // F: the battery time after a mains failure
        int32_t lowBattery = 0;  // L: what is left once the battery is low
        int32_t warningLead = 0; // alerts come while no more than this is left
    };
    static Times times();

    // Its ticks since the countdown started and since the alert became due.
    struct Counters
    {
        int32_t countdownTick = 0; // CountdownTick
        int32_t alertTick = 0;     // AlertTick
    };

    explicit Countdown(const PowerState &power, QObject *parent = nullptr);

    void tick(); // Timer2 tick
    void setTimerEnabled(bool enabled);
    bool timerEnabled() const { return m_timer2.isActive(); }
    // The battery time is being counted down towards the shutdown: the timer runs and its
    // last tick took a second off. A low battery or a UPS failure with mains normal runs
    // the timer without counting.
    bool running() const { return m_timer2.isActive() && m_counting; }
    // CountdownSeconds while running, nothing otherwise.
    std::optional<int> secondsLeft() const;
    // CountdownSeconds as it stands, running or not.
    int32_t countdownSeconds() const { return m_countdownSeconds; }
    const Counters &counters() const { return m_counters; }
    // Mains is normal (or the window was unloaded): the next failure counts from the start.
    void resetCounters()
    {
        m_counters = {};
        m_asleep = 0;
    }
    // A window reloaded during a count goes on where it stood.
    void restoreCounters(const Counters &counters) { m_counters = counters; }
    // Seconds taken off since the count began (the battery spent them); a low battery's cut
    // is not among them.
    int32_t secondsCounted() const { return m_secondsCounted; }
    // A run started again on the same outage goes on from `secondsLeft` (0: the time is up),
    // `counted` spent; its next tick counts on from there instead of from the full time.
    void resume(int32_t secondsLeft, int32_t counted);
    // The shutdown it asked for stands (begun, or its power-off refused and asked again): the
    // countdown stays stopped whatever the replies and the link say, until released.
    void setShutdownStanding(bool standing);
    std::chrono::milliseconds timerInterval() const { return m_timer2.intervalAsDuration(); }

    // The UPS stopped answering. A UPS last seen on battery (or with a low battery) is
    // still taken to be so: the count goes on from where it stands and the status line
    // keeps showing it. Otherwise the countdown stops where it stands.
    void linkLost();
    // A status reply was decoded: from now on its labels say how things stand again.
    void linkBack();
    // Counting on through a lost link with the last reply's state (the notifications say so).
    bool countingWithoutLink() const { return m_countingWithoutLink; }

    // The machine slept this long during a count, its timer stopped: the battery went on
    // running down. The first tick that finds mains still failed (after a fresh reply) takes
    // the time off, and asks for the shutdown at once when nothing is left.
    void slept(std::chrono::seconds asleep);

    // The settings were saved: a countdown under way keeps the seconds it has already
    // counted (the battery has spent them) and goes on from the new full time less those,
    // with at least one second left; without one, the time left is the new full time.
    void settingsSaved();

signals:
    // Show the alert window, or bring it to the front when it is open.
    void alertRequested();
    // The time is up: the protection shutdown.
    void shutdownRequested();
    // A tick has run; secondsLeft() holds the time left it showed. Between replies, and
    // through a lost link, the time left is known from here alone.
    void ticked();
    // The status line is to say the time left now: at each tick, when a count goes on
    // through a lost link, and when saved settings changed it.
    void timeLeftShown(int seconds);
    // running() changed.
    void runningChanged(bool running);

private:
    void showTimeLeft();
    void setCounting(bool counting);

    const PowerState &m_power;
    QTimer m_timer2;
    bool m_counting = false;
    bool m_runningShown = false;
    int32_t m_countdownSeconds = 0;
    Counters m_counters;
    // Seconds slept during the count, not yet taken off.
    int64_t m_asleep = 0;
    bool m_countingWithoutLink = false;
    // Seconds taken off since the countdown's first tick; a low battery's cut is not one.
    int32_t m_secondsCounted = 0;
    bool m_shutdownStanding = false;
};
