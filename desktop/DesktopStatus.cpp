/*
 * Fills the status from a decoded reply, marks it when the link goes, and reduces its flags to one
 * condition.
 */
#include "desktop/DesktopStatus.h"

DesktopStatus::Condition DesktopStatus::condition() const
{
    // Tested first because linkLost leaves the last reply's power flags in place.
    if (!linkUp)
        return Condition::LinkLost;
    if (power.upsFailed)
        return Condition::UpsFault;
    if (power.batteryLow)
        return Condition::BatteryLow;
    if (power.mainsFailed)
        return Condition::OnBattery;
    return Condition::OnMains;
}

void DesktopStatus::linkLost(bool countdownGoesOn)
{
    linkUp = false;
    if (!countdownGoesOn)
        countdownSeconds = -1;
}

DesktopStatus DesktopStatus::fromReading(const UpsReading &reading, const PowerFlags &power,
                                         std::optional<int> countdownSeconds)
{
    DesktopStatus s;
    s.linkUp = true;
    s.power = power;
    s.readings = reading.values;
    // No countdown becomes -1, while 0 stays a running one.
    s.countdownSeconds = countdownSeconds.value_or(-1);
    return s;
}
