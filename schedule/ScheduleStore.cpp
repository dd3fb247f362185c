/*
 * Fills the schedule tables from one snapshot of systimer.ini. Flags and times go by the running
 * entry number 1 to 21, which is turned back into a kind and a number within that kind; the dates
 * follow in a loop of their own because their numbering leaves out the weekly entries.
 */
#include "schedule/ScheduleStore.h"

#include "common/Module1.h"
#include "common/ScheduleTables.h"
#include "platform/PrivateProfile.h"
#include "schedule/ScheduleFile.h"

namespace {

// The bounds 7 and 14 are written out and hold only while a schedule has seven entries.
ScheduleKind kindOfEntry(int k)
{
    if (k <= 7)
        return ScheduleKind::Weekly;
    return k <= 14 ? ScheduleKind::Special : ScheduleKind::SelfTest;
}

} // namespace

void loadScheduleTables(const QString &fileName, ScheduleTables &tables)
{
    const PrivateProfile::Snapshot file(fileName);
    constexpr int perSchedule = ScheduleTables::EntriesPerSchedule;
    for (int k = 1; k <= 3 * perSchedule; ++k) {
        const ScheduleKind kind = kindOfEntry(k);
        // Entry 10 gives n = 3 and so reads "3On" in the special section; entry 7 gives 7, not 0.
        const int n = (k - 1) % perSchedule + 1;
        tables.SchedEnable(k) =
            oneCharacter(ScheduleFile::read(file, kind, ScheduleFile::key(n, "Enable")));
        tables.SchedOn(k) = ScheduleFile::read(file, kind, ScheduleFile::key(n, "On"));
        // Self-tests have no shutdown time, so entries 15 to 21 are not touched here.
        if (k <= 2 * perSchedule)
            tables.SchedOff(k) = ScheduleFile::read(file, kind, ScheduleFile::key(n, "Off"));
    }
    for (int n = 1; n <= perSchedule; ++n) {
        tables.SchedDate(n) =
            ScheduleFile::read(file, ScheduleKind::Special, ScheduleFile::key(n, "date"));
        tables.SchedDate(perSchedule + n) =
            ScheduleFile::read(file, ScheduleKind::SelfTest, ScheduleFile::key(n, "date"));
    }
}

void loadScheduleTables()
{
    loadScheduleTables(ScheduleFile::path(), module1().Schedule);
}
