#pragma once

#include "common/ScheduleTables.h"
#include "platform/PrivateProfile.h"
#include "schedule/ScheduleFile.h"

// The schedule tables read the plain way, each value with a reading of the file of its own and
// kept to the characters the service reports as copied: what loading from one reading of the
// file must give.
inline ScheduleTables scheduleTablesValueByValue(const QString &file)
{
    auto read = [&file](ScheduleKind kind, int n, const char *word) {
        int count = 0;
        const QString value =
            PrivateProfile::read(ScheduleFile::section(kind), ScheduleFile::key(n, word), QString(),
                                 ScheduleFile::ReadCapacity, file, &count);
        return value.left(count);
    };
    ScheduleTables t;
    constexpr int per = ScheduleTables::EntriesPerSchedule;
    for (int n = 1; n <= per; ++n) {
        t.SchedEnable(n) = oneCharacter(read(ScheduleKind::Weekly, n, "Enable"));
        t.SchedOn(n) = read(ScheduleKind::Weekly, n, "On");
        t.SchedOff(n) = read(ScheduleKind::Weekly, n, "Off");
        t.SchedEnable(per + n) = oneCharacter(read(ScheduleKind::Special, n, "Enable"));
        t.SchedOn(per + n) = read(ScheduleKind::Special, n, "On");
        t.SchedOff(per + n) = read(ScheduleKind::Special, n, "Off");
        t.SchedDate(n) = read(ScheduleKind::Special, n, "Date");
        t.SchedEnable(2 * per + n) = oneCharacter(read(ScheduleKind::SelfTest, n, "Enable"));
        t.SchedOn(2 * per + n) = read(ScheduleKind::SelfTest, n, "On");
        t.SchedDate(per + n) = read(ScheduleKind::SelfTest, n, "Date");
    }
    return t;
}
