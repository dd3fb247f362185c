#pragma once

#include "config/SettingsRecord.h"

#include <QString>

#include <cstdint>

// Process-wide state shared by every part of the program, alive for the whole run.
// Owners: the main window's load and the settings dialog write Settings,
// ShutdownCommand and LanguageOffset; the countdown owns CountdownSeconds.
struct Module1
{
    SettingsRecord Settings;
    QString ShutdownCommand;
    int16_t LanguageOffset = 0;
    int32_t CountdownSeconds = 0;
};

Module1 &module1();
