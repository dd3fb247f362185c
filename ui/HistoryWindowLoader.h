#pragma once

#include "history/BatteryConfig.h"

#include <functional>

class QWidget;

// The History window of the running program (History.db and System.log in the program
// folder, the wall clock), from its module, which is loaded the first time. When the module
// cannot be loaded the user is told why, and there is no window. `writePending` writes what
// the program's history recorder holds in memory; the window runs it before each reading.
QWidget *createHistoryWindow(QWidget *owner, std::function<void()> writePending = {},
                             const BatteryConfig &battery = {});
