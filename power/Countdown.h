#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>

class MainState;

// The power-failure countdown driven by `Timer2`, once a second while a power
// failure is reported: counts the battery time down in the status line, shortens
// it on a low battery, asks for the alert in the last minutes and for the
// shutdown at zero.
class Countdown : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds Timer2Interval{1000};

    // The derived times in seconds, from the settings of the moment. Worked in 32
    // bits: the settings allow 999 minutes, past what 16 bits hold.
    struct Times
    {
        int32_t full = 0;         // F: the battery time after a mains failure
        int32_t lowBattery = 0;   // L: what is left once the battery is low
        int32_t warningStart = 0; // W: the tick from which alerts come
    };
    static Times times();

    explicit Countdown(MainState &state, QObject *parent = nullptr);

    void tick(); // Timer2 tick
    void setTimerEnabled(bool enabled);
    bool timerEnabled() const { return m_timer2.isActive(); }
    // The battery time is being counted down towards the shutdown: the timer runs and its
    // last tick took a second off. A low battery or a UPS failure with mains normal runs
    // the timer without counting.
    bool running() const { return m_timer2.isActive() && m_counting; }
    // CountdownSeconds while running, nothing otherwise.
    std::optional<int> secondsLeft() const;

signals:
    // Show the alert window, or bring it to the front when it is open.
    void alertRequested();
    // The time is up: the shutdown sequence with this log text.
    void shutdownRequested(int reasonTextId);

private:
    MainState &m_state;
    QTimer m_timer2;
    bool m_counting = false;
};
