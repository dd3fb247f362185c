#include "platform/DBusLogindClient.h"

DBusLogindClient::DBusLogindClient(std::chrono::milliseconds callLimit, QObject *parent)
    : LogindClient(parent), m_canPowerOff(callLimit), m_powerOff(callLimit)
{
    connect(&m_canPowerOff, &LogindCall::answered, this, &LogindClient::canPowerOffAnswered);
    connect(&m_powerOff, &LogindCall::answered, this, &LogindClient::powerOffAnswered);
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
