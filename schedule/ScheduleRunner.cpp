#include "schedule/ScheduleRunner.h"

#include "common/TimerEnabled.h"

ScheduleRunner::ScheduleRunner(QObject *parent) : QObject(parent)
{
    m_timer3.setInterval(Timer3Interval);
    connect(&m_timer3, &QTimer::timeout, this, &ScheduleRunner::tick);
}

void ScheduleRunner::tick() {}

void ScheduleRunner::setTimerEnabled(bool enabled)
{
    ::setTimerEnabled(m_timer3, enabled);
}
