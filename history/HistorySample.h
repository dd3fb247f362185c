#pragma once

#include <QtGlobal>

#include <array>
#include <limits>

// The six readings of one status reply in the main window's order (input and output
// voltage, load, battery level, frequency, temperature), with its state bits.
constexpr int HistoryQuantityCount = 6;
using HistoryValues = std::array<double, HistoryQuantityCount>;

// A reading that was not a number.
constexpr double HistoryNoValue = std::numeric_limits<double>::quiet_NaN();

struct HistorySample
{
    enum Bit
    {
        MainsFailed = 1,
        BatteryLow = 2,
        Bypass = 4,
        UpsFault = 8
    };

    qint64 time = 0; // seconds since the epoch
    HistoryValues values{};
    int bits = 0;
};
