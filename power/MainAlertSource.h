#pragma once

#include "power/AlertSource.h"

class Countdown;
class PowerState;

// The alert's view of the running program: the countdown's time left and whether mains is
// back. Both must outlive this object.
class MainAlertSource : public AlertSource
{
public:
    MainAlertSource(const Countdown &countdown, const PowerState &power);

    int countdownSeconds() const override;
    bool mainsNormal() const override;

private:
    const Countdown &m_countdown;
    const PowerState &m_power;
};
