#pragma once

#include <QDateTime>

// Wall-clock time as the logic sees it; tests install a clock they set by hand.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // The same instant as seconds since the epoch, for a caller that only stores or compares
    // times: the system clock gives it without the time zone's work that now() does (a stat
    // of the zone file each time), which a reading taken every 2 s need not pay.
    virtual qint64 secondsSinceEpoch() const { return now().toSecsSinceEpoch(); }
};

Clock &wallClock();
// nullptr restores the system clock.
void setWallClock(Clock *clock);
