#pragma once

#include <QString>

struct ScheduleTables;

// Fills all 21 entries of the tables from the schedule file, each value as the file holds
// it. A missing file, section or key leaves that entry disabled with empty texts.
void loadScheduleTables(const QString &file, ScheduleTables &tables);

// systimer.ini in the program folder into the process-wide tables; start-up calls this once,
// before the main window exists.
void loadScheduleTables();
