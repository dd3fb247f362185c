#pragma once

#include <QDateTime>

// Wall-clock time as the logic sees it; tests install a clock they set by hand.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

Clock &wallClock();
// nullptr restores the system clock.
void setWallClock(Clock *clock);
