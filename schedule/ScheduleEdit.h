#pragma once

#include "schedule/ScheduleFile.h"

#include <QString>

#include <array>
#include <cstdint>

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
// A key that cannot be written is skipped; false when any was.
bool writeScheduleEdit(const ScheduleEdit &edit, const QString &file);

// Sets the schedule's entries of the tables.
void applyScheduleEdit(const ScheduleEdit &edit, ScheduleTables &tables);

// An editor's OK: the file first, then the tables. The tables change even when the file could
// not be written, so the new schedule holds for the rest of the run; false then, for the editor
// to say so once.
bool saveScheduleEdit(const ScheduleEdit &edit, const QString &file, ScheduleTables &tables);

// The message for a schedule that holds until the program ends but was not saved.
QString scheduleWriteFailedText(int16_t languageOffset);
