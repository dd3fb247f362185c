#pragma once

#include "history/BatteryConfig.h"

#include <QString>

#include <functional>

class Clock;
class QWidget;

// The History window is built as a module of its own, loaded when the window first opens:
// its charts bring in Qt Charts and Qt's OpenGL libraries, over a megabyte of resident
// memory that an idle monitor would otherwise carry all the time. The module has its own
// copy of the program's shared state, so everything the window needs from the running
// program travels in this struct.
struct HistoryWindowSetup
{
    QString databasePath;
    QString logPath;
    int languageOffset = 0;
    // The typed battery time (Expect Batt. Life) and the battery's install date and life, as
    // the run has them when the window opens.
    int typedBatterySeconds = 0;
    BatteryConfig battery;
    const Clock *clock = nullptr;
    // Writes the replies the running program's history holds in memory (those of the running
    // minute) to the file, before each reading of it; empty when nothing is held.
    std::function<void()> writePending;
    QWidget *owner = nullptr;
};

using CreateHistoryWindowFunction = QWidget *(*)(const HistoryWindowSetup &setup);

namespace HistoryWindowModule {
// Beside the executable, in the build tree and in the installed program folder alike.
inline constexpr char fileName[] = "kestrel-history-window.so";
inline constexpr char createSymbol[] = "kestrelCreateHistoryWindow";
} // namespace HistoryWindowModule
