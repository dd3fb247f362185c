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
    void requestSleep(ShutdownAction action) override
    {
        sleeps << action;
        if (onSleep)
            onSleep(action);
        if (!answerLater)
            answerSleep();
    }
    void checkSleep(ShutdownAction action) override
    {
        emit sleepAvailabilityFound(action, sleepAvailability);
    }
    void answerSleep() { emit sleepAnswered(sleepResult); }

    Result sleepResult{true, {}};
    Availability sleepAvailability{true, QStringLiteral("fake sleep"), QStringLiteral("ready")};
    QList<ShutdownAction> sleeps;
    std::function<void(ShutdownAction)> onSleep;

    Result result{true, {}};
    bool answerLater = false;
    Availability availability{true, QStringLiteral("fake power-off"), QStringLiteral("ready")};
    std::function<void()> onPowerOff; // to see what had happened by then
    int powerOffCalls = 0;
    int checkCalls = 0;
};
