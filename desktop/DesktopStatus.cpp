/*
 * Condenses a decoded reply into plain flags and picks the one condition to show. The order of the
 * tests in condition() is the ranking, so moving one changes which state wins.
 */
#include "desktop/DesktopStatus.h"

DesktopStatus::Condition DesktopStatus::condition() const
{
    if (!linkUp)
        return Condition::LinkLost;
    if (upsFault)
        return Condition::UpsFault;
    if (batteryLow)
        return Condition::BatteryLow;
    if (mainsFailed)
        return Condition::OnBattery;
    return Condition::OnMains;
}

void DesktopStatus::linkLost(bool countdownGoesOn)
{
    // The other flags keep their last values; condition() hides them by testing the link first.
    linkUp = false;
    if (!countdownGoesOn)
        countdownSeconds = -1;
}

DesktopStatus DesktopStatus::fromReading(const UpsReading &reading,
                                         std::optional<int> countdownSeconds)
{
    DesktopStatus s;
    s.linkUp = true;
    s.mainsFailed = reading.status.mainsFailed;
    s.batteryLow = reading.status.batteryLow;
    s.bypass = reading.status.bypass;
    s.upsFault = reading.status.upsFailed;
    s.readings = reading.values;
    s.countdownSeconds = countdownSeconds.value_or(-1);
    return s;
}
