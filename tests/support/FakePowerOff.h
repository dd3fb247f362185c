#pragma once

#include "platform/PowerOff.h"

#include <functional>

// Stands in for the machine's power-off: counts the requests and gives the answers set, at once
// or, with `answerLater`, when the test calls answer().
class FakePowerOff final : public PowerOff
{
public:
    void requestPowerOff() override
    {
        ++powerOffCalls;
        if (onPowerOff)
            onPowerOff();
        if (!answerLater)
            answer();
    }
    void checkAvailability() override
    {
        ++checkCalls;
        emit availabilityFound(availability);
    }
    void answer() { emit powerOffAnswered(result); }

    Result result{true, {}};
    bool answerLater = false;
    Availability availability{true, QStringLiteral("fake power-off"), QStringLiteral("ready")};
    std::function<void()> onPowerOff; // to see what had happened by then
    int powerOffCalls = 0;
    int checkCalls = 0;
};
