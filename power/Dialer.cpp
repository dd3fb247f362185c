/*
 * Keeps one single-shot timer whose five-second interval is set apart from its arming: until
 * setConfirmationDelay has run, the timer has Qt's default interval of zero.
 */
#include "power/Dialer.h"

#include "common/TimerEnabled.h"
#include "mainmodel/MainState.h"

Dialer::Dialer(MainState &state, QObject *parent) : QObject(parent), m_state(state)
{
    m_timerDial.setSingleShot(true);
    connect(&m_timerDial, &QTimer::timeout, this, &Dialer::tick);
}

void Dialer::setConfirmationDelay()
{
    m_timerDial.setInterval(TimerDialInterval);
}

void Dialer::tick() {}

void Dialer::setTimerEnabled(bool enabled)
{
    ::setTimerEnabled(m_timerDial, enabled);
}
