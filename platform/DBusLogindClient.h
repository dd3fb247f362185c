#pragma once

#include "platform/LogindCall.h"
#include "platform/LogindClient.h"

#include <chrono>

// logind (org.freedesktop.login1) on the system bus, through sd-bus: each call on a connection
// of its own, answered from the event loop.
class DBusLogindClient final : public LogindClient
{
    Q_OBJECT
public:
    explicit DBusLogindClient(std::chrono::milliseconds callLimit = LogindCall::CallLimit,
                              QObject *parent = nullptr);

    void canPowerOff() override;
    void powerOff(bool interactive) override;

private:
    LogindCall m_canPowerOff;
    LogindCall m_powerOff;
};
