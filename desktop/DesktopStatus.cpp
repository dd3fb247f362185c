#include "desktop/DesktopStatus.h"

#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"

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

DesktopStatus DesktopStatus::fromReply(const MainState &state, QStringView bits,
                                       int countdownSeconds)
{
    const auto set = [bits](qsizetype i) { return i < bits.size() && bits[i] == u'1'; };
    DesktopStatus s;
    s.linkUp = true;
    s.mainsFailed = set(0);
    s.batteryLow = set(1);
    s.bypass = set(2);
    s.upsFault = set(3);
    for (int i = 0; i < 6; ++i)
        s.readings[std::size_t(i)] = state.controls.text(MainControl::Label2[i]);
    // The countdown counters are reset whenever mains reads normal, so a tick count
    // above zero means the countdown of this failure has started.
    s.countdownSeconds = state.CountdownTick > 0 && s.mainsFailed ? countdownSeconds : -1;
    return s;
}
