#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Compares the schedules with the clock every 5 s (`Timer3`) and carries out what is due.
class ScheduleRunner : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds Timer3Interval{5000};

    explicit ScheduleRunner(QObject *parent = nullptr);

    void tick(); // Timer3 tick
    void setTimerEnabled(bool enabled);
    bool timerEnabled() const { return m_timer3.isActive(); }

private:
    QTimer m_timer3;
};
