// systimer.ini of arbitrary bytes: loading never crashes, gives every entry what reading that
// value alone gives, fills each within the 1024-byte buffer, and the editors read the same texts.
#include "support/FuzzScratch.h"
#include "support/ScheduleTablesByValue.h"
#include "support/ScheduleTablesText.h"

#include "common/ScheduleTables.h"
#include "platform/AnsiCodec.h"
#include "schedule/ScheduleEdit.h"
#include "schedule/ScheduleStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// abort() works with or without NDEBUG, so a broken rule ends the run and libFuzzer keeps the
// input that caused it.
void check(bool holds)
{
    if (!holds)
        std::abort();
}

// Counted in ANSI bytes, not characters: a double-byte character takes two. The limit is strict
// because one byte of the buffer goes to the closing NUL, which leaves 1023 for the text.
bool fitsTheBuffer(const QString &value)
{
    return toAnsi(value).size() < ScheduleFile::ReadCapacity;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzzScratchFolder() + QStringLiteral("/systimer.ini");
    putFuzzFile(path, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));

    // Stale texts everywhere first: loading must set every entry.
    ScheduleTables loaded;
    for (int k = 1; k <= 21; ++k) {
        loaded.SchedEnable(k) = u'~';
        loaded.SchedOn(k) = QStringLiteral("~");
    }
    for (int k = 1; k <= 14; ++k)
        loaded.SchedOff(k) = loaded.SchedDate(k) = QStringLiteral("~");
    loadScheduleTables(path, loaded);
    check(tablesText(loaded) == tablesText(scheduleTablesValueByValue(path)));
    for (int k = 1; k <= 21; ++k)
        check(fitsTheBuffer(loaded.SchedOn(k)));
    for (int k = 1; k <= 14; ++k)
        check(fitsTheBuffer(loaded.SchedOff(k)) && fitsTheBuffer(loaded.SchedDate(k)));

    constexpr int per = ScheduleTables::EntriesPerSchedule;
    const ScheduleEdit weekly = readScheduleEdit(ScheduleKind::Weekly, path);
    const ScheduleEdit special = readScheduleEdit(ScheduleKind::Special, path);
    const ScheduleEdit selfTest = readScheduleEdit(ScheduleKind::SelfTest, path);
    for (int n = 1; n <= per; ++n) {
        const auto row = [n](const ScheduleEdit &edit) { return edit.rows[size_t(n - 1)]; };
        // The enable flags are not compared, because the two readers treat them differently: 1x
        // loads into the tables as '1' but shows as unchecked in the editor.
        check(row(weekly).on == loaded.SchedOn(n) && row(weekly).off == loaded.SchedOff(n));
        // With seven entries per schedule, special day 1 has its times in entry 8 but its date in
        // entry 1.
        check(row(special).on == loaded.SchedOn(per + n) &&
              row(special).off == loaded.SchedOff(per + n) &&
              row(special).date == loaded.SchedDate(n));
        // Self-test 1 uses entry 15 and date 8. Its off text is left out because self-tests have
        // no shutdown time.
        check(row(selfTest).on == loaded.SchedOn(2 * per + n) &&
              row(selfTest).date == loaded.SchedDate(per + n));
    }
    return 0;
}
