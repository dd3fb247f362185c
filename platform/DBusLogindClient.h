#pragma once

#include "platform/LogindClient.h"

#include <chrono>

// logind (org.freedesktop.login1) on the system bus.
class DBusLogindClient final : public LogindClient
{
public:
    // Bounds each call: an unresponsive bus must not hold the program for long.
    static constexpr std::chrono::milliseconds CallLimit{10000};

    Reply canPowerOff() override;
    Reply powerOff(bool interactive) override;
};
