/*
 * Fits how fast the battery voltage falls against the load, then turns that drain into seconds.
 * fit() drops the discharges it cannot use, sets the full and low voltages, and tries a straight
 * line before one through zero. fullSecondsAt() divides the voltage range by the drain, and
 * secondsLeft() scales the result.
 */
#include "history/BatteryRuntime.h"

#include <algorithm>
#include <cmath>

std::optional<BatteryRuntime> BatteryRuntime::fit(const std::vector<TransferRecord> &transfers)
{
    struct Point
    {
        double load;
        double drain;
    };
    std::vector<Point> points;
    double full = 0;
    double lowSum = 0;
    int lowCount = 0;
    for (const TransferRecord &t : transfers) {
        if (t.seconds() < MinimumDischargeSeconds || !t.load || !t.drainPerSecond || !t.cellStart ||
            *t.drainPerSecond <= 0)
            continue;
        points.push_back({*t.load, *t.drainPerSecond});
        full = std::max(full, *t.cellStart);
        if (t.cellAtLow) {
            lowSum += *t.cellAtLow;
            ++lowCount;
        }
    }
    if (int(points.size()) < MinimumDischarges)
        return std::nullopt;

    BatteryRuntime r;
    r.discharges = int(points.size());
    r.fullCell = full;
    r.lowCell = lowCount > 0 ? lowSum / lowCount : full * LowShareOfFull;
    // Past this check the range is above zero, which secondsLeft() needs for its division.
    if (r.lowCell >= r.fullCell)
        return std::nullopt;

    const auto [lo, hi] =
        std::minmax_element(points.begin(), points.end(),
                            [](const Point &a, const Point &b) { return a.load < b.load; });
    if (hi->load - lo->load >= MinimumLoadSpread) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const Point &p : points) {
            n += 1;
            sx += p.load;
            sy += p.drain;
            sxx += p.load * p.load;
            sxy += p.load * p.drain;
        }
        // The load spread keeps the divisor above zero. Loads 20 and 40 with drains 0.0002 and
        // 0.0003 give b = 0.002 / 400 = 0.000005 and a = 0.0001.
        const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        const double a = (sy - b * sx) / n;
        // A drain that would fall with the load, or vanish within the loads seen, is noise
        // in a few discharges: the line through zero then.
        if (b >= 0 && a + b * lo->load > 0) {
            r.drainAtNoLoad = a;
            r.drainPerLoad = b;
            return r;
        }
    }
    double sxy = 0, sxx = 0;
    for (const Point &p : points) {
        sxy += p.load * p.drain;
        sxx += p.load * p.load;
    }
    if (sxx <= 0)
        return std::nullopt;
    r.drainPerLoad = sxy / sxx;
    return r;
}

std::optional<int> BatteryRuntime::fullSecondsAt(double load) const
{
    const double drain = drainAtNoLoad + drainPerLoad * std::max(load, 0.0);
    // An intercept below zero can make the drain zero or less at a small load, which gives no
    // runtime.
    if (!(drain > 0))
        return std::nullopt;
    return int(std::lround((fullCell - lowCell) / drain));
}

std::optional<int> BatteryRuntime::secondsLeft(double load, double cell) const
{
    const std::optional<int> full = fullSecondsAt(load);
    if (!full)
        return std::nullopt;
    // With 2.25 V full and 1.90 V low, 2.075 V is half the range, so 1400 seconds become 700.
    const double share = std::clamp((cell - lowCell) / (fullCell - lowCell), 0.0, 1.0);
    return int(std::lround(*full * share));
}

bool typedRuntimeTooLong(int typedSeconds, int measuredSeconds)
{
    return measuredSeconds > 0 && typedSeconds > measuredSeconds * (1.0 + TypedRuntimeWarnShare);
}
