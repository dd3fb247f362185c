/*
 * Converts a status for the history and keeps no state: readings are copied index by index, so
 * both arrays need one quantity order, and four flags are ORed together.
 */
#include "desktop/StatusHistory.h"

HistoryValues historyValuesOf(const DesktopStatus &status)
{
    HistoryValues values;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = status.readings[i] ? double(*status.readings[i]) : HistoryNoValue;
    return values;
}

int historyBitsOf(const DesktopStatus &s)
{
    return (s.mainsFailed ? HistorySample::MainsFailed : 0) |
           (s.batteryLow ? HistorySample::BatteryLow : 0) | (s.bypass ? HistorySample::Bypass : 0) |
           (s.upsFault ? HistorySample::UpsFault : 0);
}
