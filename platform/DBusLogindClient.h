#pragma once

#include "platform/LogindClient.h"
#include "platform/SessionEnd.h"

#include <chrono>

// logind (org.freedesktop.login1) on the system bus.
class DBusLogindClient final : public LogindClient, public SessionEnd
{
public:
    // Bounds each call: an unresponsive bus must not hold the program for long.
    static constexpr std::chrono::milliseconds CallLimit{10000};

    Reply canPowerOff() override;
    Reply powerOff(bool interactive) override;
    // The session of this process (GetSessionByPID), else the one XDG_SESSION_ID names: a
    // user may end a session of their own without a password.
    Result endSession() override;
};
