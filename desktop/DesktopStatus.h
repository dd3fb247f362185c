#pragma once

#include <QString>
#include <QStringView>

#include <array>

class MainState;

// What the tray and the notifications show, taken at each decoded status reply.
struct DesktopStatus
{
    enum class Condition
    {
        OnMains,
        OnBattery,
        BatteryLow,
        UpsFault,
        LinkLost
    };

    bool linkUp = false;
    bool mainsFailed = false;
    bool batteryLow = false;
    bool bypass = false;
    bool upsFault = false;
    std::array<QString, 6> readings; // the value texts, in the main window's order
    int countdownSeconds = -1;       // seconds before the shutdown; -1 when none runs

    // The worst that holds: the link, then a UPS fault, a low battery, mains.
    Condition condition() const;

    // The state of a decoded reply: `bits` are its four status characters (mains,
    // battery, bypass, UPS; "1" when set), the readings and the countdown are taken
    // from the main window's state and CountdownSeconds.
    static DesktopStatus fromReply(const MainState &state, QStringView bits, int countdownSeconds);
};
