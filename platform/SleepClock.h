#pragma once

#include <QByteArray>

#include <chrono>

// The two clocks that tell a sleep apart: one stands still while the machine is suspended, the
// other goes on. Tests install a clock they move by hand.
class SleepClock
{
public:
    virtual ~SleepClock() = default;
    // Time awake since boot (CLOCK_MONOTONIC, which the timers run on).
    virtual std::chrono::milliseconds awake() const = 0;
    // Time since boot, asleep or not (CLOCK_BOOTTIME).
    virtual std::chrono::milliseconds sinceBoot() const = 0;
};

SleepClock &systemSleepClock();

// What tells this boot from the others (the kernel's boot_id): a time since boot is only
// comparable with one of the same boot. Empty when the kernel does not say.
QByteArray currentBootId();
