#pragma once

#include <QString>

// One desktop notification, its texts already in the current language.
struct DesktopNotice
{
    enum class Kind
    {
        MainsFailed,
        MainsBack,
        BatteryLow,
        UpsFault,
        LinkLost,
        LinkBack,
        CountdownStarted,
        ShutdownStarted
    };
    enum class Urgency
    {
        Low = 0,
        Normal = 1,
        Critical = 2
    };

    Kind kind = Kind::MainsFailed;
    Urgency urgency = Urgency::Normal;
    QString title;
    QString body;

    static DesktopNotice make(Kind kind, int seconds = 0);
};
