#pragma once

#include <QtGlobal>

// The spans the History window offers, with the resolution each is read at so that
// a chart holds at most a few thousand points.
enum class HistoryRange
{
    Hour,
    Day,
    Week,
    Month,
    Year
};

struct HistorySpan
{
    qint64 seconds = 0;
    int bucketSeconds = 0; // 0: raw rows
};

constexpr HistorySpan historySpan(HistoryRange range)
{
    switch (range) {
    case HistoryRange::Hour:
        return {3600, 0};
    case HistoryRange::Day:
        return {86400, 60};
    case HistoryRange::Week:
        return {7 * 86400, 600};
    case HistoryRange::Month:
        return {30 * 86400, 1800};
    case HistoryRange::Year:
        break;
    }
    return {365 * 86400, 6 * 3600};
}
