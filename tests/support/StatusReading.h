#pragma once

#include "common/UpsReading.h"

#include <array>
#include <optional>

using ReadingValues = std::array<std::optional<float>, UpsReading::MeasurementCount>;
inline const ReadingValues kSampleValues{220.0f, 219.5f, 45.0f, 96.0f, 50.0f, 25.0f};

// A decoded status reply: `bits` are its mains, battery, bypass and UPS bits ("1000": mains
// failed).
inline UpsReading statusReading(const char *bits, const ReadingValues &values = kSampleValues)
{
    UpsReading r;
    r.values = values;
    r.status.mainsFailed = bits[0] == '1';
    r.status.batteryLow = bits[1] == '1';
    r.status.bypass = bits[2] == '1';
    r.status.upsFailed = bits[3] == '1';
    return r;
}
