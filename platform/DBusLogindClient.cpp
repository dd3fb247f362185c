/*
 * Sends the login manager's power-off and sleep requests through one LogindCall for each kind. The
 * constructor joins each call's answer to the base class signal, so a method only starts its call
 * and the result comes later from the event loop. Starting a call again drops its unanswered
 * predecessor.
 */
#include "platform/DBusLogindClient.h"

DBusLogindClient::DBusLogindClient(std::chrono::milliseconds callLimit, QObject *parent)
    : LogindClient(parent), m_canPowerOff(callLimit), m_powerOff(callLimit), m_sleep(callLimit)
{
    connect(&m_canPowerOff, &LogindCall::answered, this, &LogindClient::canPowerOffAnswered);
    connect(&m_powerOff, &LogindCall::answered, this, &LogindClient::powerOffAnswered);
    for (size_t i = 0; i < m_canSleep.size(); ++i) {
        m_canSleep[i] = std::make_unique<LogindCall>(callLimit);
        // The reply does not say which sleep it is about, so the lambda carries the action at the
        // same index.
        connect(m_canSleep[i].get(), &LogindCall::answered, this,
                [this, action = SleepActions[i]](const LogindClient::Reply &reply) {
                    emit canSleepAnswered(action, reply);
                });
    }
    connect(&m_sleep, &LogindCall::answered, this,
            [this](const LogindClient::Reply &reply) { emit sleepAnswered(m_sleepAsked, reply); });
}

void DBusLogindClient::canPowerOff()
{
    m_canPowerOff.start({SystemBus::LogindPath, SystemBus::LogindManager, "CanPowerOff"}, "");
}

void DBusLogindClient::powerOff(bool interactive)
{
    // sd-bus reads a boolean argument as an int.
    m_powerOff.start({SystemBus::LogindPath, SystemBus::LogindManager, "PowerOff"}, "b",
                     int(interactive));
}

void DBusLogindClient::canSleep(ShutdownAction action)
{
    // An action outside SleepActions starts nothing, and no answer follows.
    for (size_t i = 0; i < m_canSleep.size(); ++i)
        if (SleepActions[i] == action)
            m_canSleep[i]->start(
                {SystemBus::LogindPath, SystemBus::LogindManager, logindCanMethod(action)}, "");
}

void DBusLogindClient::sleep(ShutdownAction action, bool interactive)
{
    // All sleeps share m_sleep, whose start drops an unanswered one, so this is the action the
    // next answer belongs to.
    m_sleepAsked = action;
    m_sleep.start({SystemBus::LogindPath, SystemBus::LogindManager, logindMethod(action)}, "b",
                  int(interactive));
}
