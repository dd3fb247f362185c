/*
 * Starts or stops a timer only when its state has to change, and lowers a timer's precision to
 * whole seconds.
 */
#include "common/TimerEnabled.h"

#include <QTimer>

void setTimerEnabled(QTimer &timer, bool enabled)
{
    if (enabled && !timer.isActive())
        timer.start();
    else if (!enabled && timer.isActive())
        timer.stop();
}

void tickOnWholeSeconds(QTimer &timer)
{
    timer.setTimerType(Qt::VeryCoarseTimer);
}
