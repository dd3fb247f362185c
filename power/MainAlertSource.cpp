/*
 * Answers the alert from live references and keeps no copy: each call reads the countdown's
 * seconds, running or not, or the current mains flag.
 */
#include "power/MainAlertSource.h"

#include "common/PowerState.h"
#include "power/Countdown.h"

MainAlertSource::MainAlertSource(const Countdown &countdown, const PowerState &power)
    : m_countdown(countdown), m_power(power)
{
}

int MainAlertSource::countdownSeconds() const
{
    return m_countdown.countdownSeconds();
}

bool MainAlertSource::mainsNormal() const
{
    return !m_power.flags().mainsFailed;
}
