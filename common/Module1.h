#pragma once

#include "common/ScheduleTables.h"
#include "config/SettingsRecord.h"

#include <QString>

#include <cstdint>

// Process-wide state shared by every part of the program, alive for the whole run.
// Owners: the main window's load and the settings dialog write Settings and
// LanguageOffset; the start-up's schedule loading and the schedule editors write Schedule.
struct Module1
{
    SettingsRecord Settings;
    int16_t LanguageOffset = 0;
    ScheduleTables Schedule; // SchedEnable, SchedOn, SchedOff, SchedDate
};

Module1 &module1();
