#pragma once

// What the alert window shows and when it goes away, asked at each of its ticks.
class AlertSource
{
public:
    virtual ~AlertSource() = default;

    // Seconds left before the automatic shutdown.
    virtual int countdownSeconds() const = 0;
    // Mains is back: the alert closes itself.
    virtual bool mainsNormal() const = 0;
};
