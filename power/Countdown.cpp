#include "power/Countdown.h"

#include "common/TimerEnabled.h"
#include "mainmodel/MainState.h"

Countdown::Countdown(MainState &state, QObject *parent) : QObject(parent), m_state(state)
{
    m_timer2.setInterval(Timer2Interval);
    connect(&m_timer2, &QTimer::timeout, this, &Countdown::tick);
}

void Countdown::tick() {}

void Countdown::setTimerEnabled(bool enabled)
{
    ::setTimerEnabled(m_timer2, enabled);
}
