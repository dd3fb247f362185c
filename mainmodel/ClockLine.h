#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class ControlModel;

// The clock in the status bar: `tmrDate` writes the wall clock into Label15 every second.
class ClockLine : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds tmrDateInterval{1000};

    explicit ClockLine(ControlModel &controls, QObject *parent = nullptr);

    void tick(); // tmrDate tick
    void setTimerEnabled(bool enabled);
    bool timerEnabled() const { return m_tmrDate.isActive(); }

private:
    ControlModel &m_controls;
    QTimer m_tmrDate;
};
