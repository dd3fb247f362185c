#pragma once

#include "history/BatteryRecords.h"

#include <optional>
#include <vector>

// The runtime the battery has shown, fitted from real discharges: how fast its voltage fell
// against the load (a straight line through the discharges' mean loads, or through zero when
// their loads are too alike to tell a slope), from the voltage of a full battery to the one at
// which the UPS says it is low.
struct BatteryRuntime
{
    // Discharges shorter than this show too few steps of the reply's hundredths of a volt.
    static constexpr qint64 MinimumDischargeSeconds = 120;
    static constexpr int MinimumDischarges = 2;
    // Loads closer together than this give no slope worth the name.
    static constexpr double MinimumLoadSpread = 10.0;
    // A lead-acid cell floats near 2.25 V and its UPS calls it low near 1.90 V: the low voltage
    // where no discharge has reached it yet, as a share of the full one.
    static constexpr double LowShareOfFull = 1.90 / 2.25;

    double fullCell = 0;
    double lowCell = 0;
    double drainAtNoLoad = 0; // volts a second
    double drainPerLoad = 0;  // volts a second per percent of load
    int discharges = 0;       // how many the fit is drawn from

    // Nothing until MinimumDischarges of MinimumDischargeSeconds or longer are recorded.
    static std::optional<BatteryRuntime> fit(const std::vector<TransferRecord> &transfers);

    // Seconds from a full battery to a low one at `load` percent.
    std::optional<int> fullSecondsAt(double load) const;
    // Seconds from the battery voltage `cell` to a low battery, at most the full runtime.
    std::optional<int> secondsLeft(double load, double cell) const;
};

// The typed battery time promises more than the measured one by this share: a warning.
constexpr double TypedRuntimeWarnShare = 0.20;
bool typedRuntimeTooLong(int typedSeconds, int measuredSeconds);
