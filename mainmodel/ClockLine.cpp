/*
 * Writes the wall clock's formatted time into Label15 at each timeout of a 1000 ms timer, or when
 * tick() is called directly; setTimerEnabled() passes the switching on to the global function of
 * the same name.
 */
#include "mainmodel/ClockLine.h"

#include "common/DateTimeText.h"
#include "common/TimerEnabled.h"
#include "mainmodel/ControlModel.h"
#include "mainmodel/MainControlNames.h"
#include "platform/Clock.h"

ClockLine::ClockLine(ControlModel &controls, QObject *parent)
    : QObject(parent), m_controls(controls)
{
    m_tmrDate.setInterval(tmrDateInterval);
    tickOnWholeSeconds(m_tmrDate);
    connect(&m_tmrDate, &QTimer::timeout, this, &ClockLine::tick);
}

void ClockLine::tick()
{
    m_controls.setText(MainControl::Label15, formatClockText(wallClock().now()));
}

void ClockLine::setTimerEnabled(bool enabled)
{
    ::setTimerEnabled(m_tmrDate, enabled);
}
