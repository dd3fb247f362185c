/*
 * Folds each decoded reply into the snapshot, where a measurement missing from one reply keeps its
 * last value, and turns a test result and the switch-off delay setting into the text and seconds
 * to show.
 */
#include "netserver/UpsSnapshot.h"

void UpsSnapshot::apply(const UpsReading &reading, const PowerFlags &powerState)
{
    // Leaves before powerState is used, so an information reading changes neither the power state
    // nor the measurements.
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

QString UpsBatteryFacts::testResultText(TestResult result)
{
    switch (result) {
    case TestResult::InProgress:
        return QStringLiteral("In progress");
    case TestResult::Passed:
        return QStringLiteral("Done and passed");
    case TestResult::Warning:
        return QStringLiteral("Done and warning");
    case TestResult::Error:
        return QStringLiteral("Done and error");
    case TestResult::Aborted:
        return QStringLiteral("Aborted");
    // Shares the closing return with any value outside the enumeration.
    case TestResult::None:
        break;
    }
    return QStringLiteral("No test initiated");
}

int UpsSnapshot::shutdownDelayFor(int16_t upsOffDelay)
{
    // A negative setting counts as 0: -1 gives 30 s, 1 gives 60, 3 gives 180.
    return upsOffDelay <= 0 ? 30 : int(upsOffDelay) * 60;
}
