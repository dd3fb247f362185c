#pragma once

#include "platform/PowerOff.h"

#include <functional>

// Stands in for the machine's power-off: counts the requests and gives the answers set.
class FakePowerOff final : public PowerOff
{
public:
    Result powerOff() override
    {
        ++powerOffCalls;
        if (onPowerOff)
            onPowerOff();
        return result;
    }
    Availability check() override
    {
        ++checkCalls;
        return availability;
    }

    Result result{true, {}};
    Availability availability{true, QStringLiteral("fake power-off"), QStringLiteral("ready")};
    std::function<void()> onPowerOff; // to see what had happened by then
    int powerOffCalls = 0;
    int checkCalls = 0;
};
