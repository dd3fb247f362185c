#pragma once

#include "platform/LogindCall.h"
#include "platform/LogindClient.h"

#include <array>
#include <chrono>
#include <memory>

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
    void canSleep(ShutdownAction action) override;
    void sleep(ShutdownAction action, bool interactive) override;

private:
    LogindCall m_canPowerOff;
    LogindCall m_powerOff;
    // One call of each kind and sleep, so the dialog may ask of all three sleeps at once.
    std::array<std::unique_ptr<LogindCall>, std::size(SleepActions)> m_canSleep;
    LogindCall m_sleep;
    ShutdownAction m_sleepAsked = ShutdownAction::Hibernate;
};
