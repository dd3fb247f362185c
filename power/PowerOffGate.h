#pragma once

#include <functional>

// Holds the shutdown sequence's last step until something outside it is ready: the other
// machines on the UPS logging out, for example. Calls `next` once, at most after its own
// bounded wait.
class PowerOffGate
{
public:
    virtual ~PowerOffGate() = default;
    virtual void whenClear(std::function<void()> next) = 0;
};
