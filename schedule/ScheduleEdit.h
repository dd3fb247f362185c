#pragma once

#include "schedule/ScheduleFile.h"

#include <QString>

#include <array>

struct ScheduleTables;

// One row of a schedule editor. Texts are kept exactly as typed; the weekly schedule has no
// date and the self-tests no shutdown time, and those fields are then ignored.
struct ScheduleRow
{
    bool enabled = false;
    QString on;   // start-up time, or the self-test time
    QString off;  // shutdown time
    QString date; // yyyy-MM-dd as meant, not checked

    friend bool operator==(const ScheduleRow &, const ScheduleRow &) = default;
};

// What one schedule editor shows and hands back: entry n is rows[n - 1].
struct ScheduleEdit
{
    ScheduleKind kind = ScheduleKind::Weekly;
    std::array<ScheduleRow, 7> rows{};

    friend bool operator==(const ScheduleEdit &, const ScheduleEdit &) = default;
};

// The schedule as the file holds it. An entry is enabled only when its flag reads as the
// number 1 ("1", "01"); "0", empty, missing or no number at all leave it off.
ScheduleEdit readScheduleEdit(ScheduleKind kind, const QString &file);

// Writes the whole schedule key by key: the seven Enable keys ("1" or "0"), then the seven
// On keys, then the Off keys where the schedule has them, then the Date keys where it has them.
void writeScheduleEdit(const ScheduleEdit &edit, const QString &file);

// Sets the schedule's entries of the tables.
void applyScheduleEdit(const ScheduleEdit &edit, ScheduleTables &tables);

// An editor's OK: the file first, then the tables. A write that fails is not reported; the
// tables change all the same, so the new schedule holds for the rest of the run.
void saveScheduleEdit(const ScheduleEdit &edit, const QString &file, ScheduleTables &tables);
