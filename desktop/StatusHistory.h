#pragma once

#include "desktop/DesktopStatus.h"
#include "history/HistorySample.h"

// A decoded reply's state as the history keeps it: the readings (HistoryNoValue where a value
// text is not a number) and the HistorySample state bits.
HistoryValues historyValuesOf(const DesktopStatus &status);
int historyBitsOf(const DesktopStatus &status);
