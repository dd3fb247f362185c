#include "netserver/UpsSnapshot.h"

void UpsSnapshot::apply(const UpsReading &reading, const PowerFlags &powerState)
{
    if (reading.kind == UpsReading::Kind::Information) {
        information = reading.information;
        return;
    }
    power = powerState;
    selfTest = reading.status.selfTest;
    shutdownActive = reading.status.shutdownActive;
    beeperOn = reading.status.beeperOn;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (reading.values[i])
            values[i] = reading.values[i];
    }
    if (reading.batteryVoltage)
        batteryVoltage = reading.batteryVoltage;
    if (reading.inputFaultVoltage)
        inputFaultVoltage = reading.inputFaultVoltage;
}

int UpsSnapshot::shutdownDelayFor(int16_t upsOffDelay)
{
    return upsOffDelay <= 0 ? 30 : int(upsOffDelay) * 60;
}
