#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class MainState;

// The power-failure countdown driven by `Timer2`, once a second while a power
// failure is reported.
class Countdown : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds Timer2Interval{1000};

    explicit Countdown(MainState &state, QObject *parent = nullptr);

    void tick(); // Timer2 tick
    void setTimerEnabled(bool enabled);
    bool timerEnabled() const { return m_timer2.isActive(); }

private:
    MainState &m_state;
    QTimer m_timer2;
};
