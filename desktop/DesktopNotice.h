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
        ShutdownStarted,
        ScheduledShutdown,
        PowerOffRefused,
        Withdrawn // the notice of `slot` is taken away
    };
    enum class Urgency
    {
        Low = 0,
        Normal = 1,
        Critical = 2
    };
    // Notices of one slot are one notification on the desktop, updated in place: the
    // power notice of an outage or of a coming shutdown, the link's, the UPS fault's.
    enum class Slot
    {
        None, // a notification of its own
        Power,
        Link,
        Fault
    };

    // Seconds a notice that goes by itself stays up.
    static constexpr int PassingMs = 10000;

    Kind kind = Kind::MainsFailed;
    Urgency urgency = Urgency::Normal;
    QString title;
    QString body;
    Slot slot = Slot::None;
    int expireMs = -1; // 0: until closed or withdrawn
    // An update in place that the user must see even after closing the notification, as a new
    // title is: it names windows whose unsaved work waits, or was lost.
    bool news = false;

    static DesktopNotice make(Kind kind);
    static DesktopNotice withdrawn(Slot slot);
};
