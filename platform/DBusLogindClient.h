#pragma once

#include "platform/LogindClient.h"
#include "platform/SessionEnd.h"

#include <chrono>

// logind (org.freedesktop.login1) on the system bus, through sd-bus: each call on a connection
// of its own, so a bus that restarted since the last one is no matter.
class DBusLogindClient final : public LogindClient, public SessionEnd
{
public:
    // Bounds each call, the connection included: an unresponsive bus must not hold the program
    // for long.
    static constexpr std::chrono::milliseconds CallLimit{10000};

    explicit DBusLogindClient(std::chrono::milliseconds callLimit = CallLimit)
        : m_callLimit(callLimit)
    {
    }

    Reply canPowerOff() override;
    Reply powerOff(bool interactive) override;
    // The session of this process (GetSessionByPID), else the one XDG_SESSION_ID names: a
    // user may end a session of their own without a password.
    Result endSession() override;

private:
    std::chrono::milliseconds m_callLimit;
};
