/*
 * Carries one schedule between systimer.ini, the value an editor works on and the tables in
 * memory. Reading fills the seven rows from a single snapshot of the file. Saving writes the keys
 * one by one and then copies the same rows into the part of the tables that belongs to the
 * schedule's kind, so file and tables differ afterwards only where a key could not be written.
 */
#include "schedule/ScheduleEdit.h"

#include "common/ScheduleTables.h"
#include "platform/PrivateProfile.h"

namespace {

constexpr int kRows = ScheduleTables::EntriesPerSchedule;

// The number decides, not the spelling: "01" converts to 1, while "1x" does not convert and counts
// as off.
bool readsAsOne(const QString &value)
{
    bool ok = false;
    return value.toInt(&ok) == 1 && ok;
}

bool writeKeys(const ScheduleEdit &edit, const QString &file, const char *word,
               QString (*valueOf)(const ScheduleRow &))
{
    const QString section = ScheduleFile::section(edit.kind);
    bool all = true;
    // The write stands to the left of && so that it runs even after an earlier key failed; the
    // other way round, the first failure would stop the rest.
    for (int n = 1; n <= kRows; ++n)
        all = PrivateProfile::write(section, ScheduleFile::key(n, word),
                                    valueOf(edit.rows[size_t(n - 1)]), file) &&
              all;
    return all;
}

} // namespace

ScheduleEdit readScheduleEdit(ScheduleKind kind, const QString &fileName)
{
    const PrivateProfile::Snapshot file(fileName);
    ScheduleEdit edit;
    edit.kind = kind;
    for (int n = 1; n <= kRows; ++n) {
        ScheduleRow &row = edit.rows[size_t(n - 1)];
        row.enabled = readsAsOne(ScheduleFile::read(file, kind, ScheduleFile::key(n, "Enable")));
        row.on = ScheduleFile::read(file, kind, ScheduleFile::key(n, "On"));
        // A field the kind does not have keeps the empty text of a new row; operator== compares it
        // all the same.
        if (ScheduleFile::hasOffTime(kind))
            row.off = ScheduleFile::read(file, kind, ScheduleFile::key(n, "Off"));
        if (ScheduleFile::hasDate(kind))
            row.date = ScheduleFile::read(file, kind, ScheduleFile::key(n, "Date"));
    }
    return edit;
}

bool writeScheduleEdit(const ScheduleEdit &edit, const QString &file)
{
    bool all = writeKeys(edit, file, "Enable", [](const ScheduleRow &r) {
        return r.enabled ? QStringLiteral("1") : QStringLiteral("0");
    });
    all = writeKeys(edit, file, "On", [](const ScheduleRow &r) { return r.on; }) && all;
    if (ScheduleFile::hasOffTime(edit.kind))
        all = writeKeys(edit, file, "Off", [](const ScheduleRow &r) { return r.off; }) && all;
    if (ScheduleFile::hasDate(edit.kind))
        all = writeKeys(edit, file, "Date", [](const ScheduleRow &r) { return r.date; }) && all;
    return all;
}

void applyScheduleEdit(const ScheduleEdit &edit, ScheduleTables &tables)
{
    // The tables hold the kinds one after another. Row 3 goes to entry 3 when weekly, 10 when
    // special and 17 when a self-test; its date goes to 3 for a special day and 10 for a
    // self-test.
    for (int n = 1; n <= kRows; ++n) {
        const ScheduleRow &row = edit.rows[size_t(n - 1)];
        const QChar flag = row.enabled ? QLatin1Char('1') : QLatin1Char('0');
        switch (edit.kind) {
        case ScheduleKind::Weekly:
            tables.SchedOn(n) = row.on;
            tables.SchedEnable(n) = flag;
            tables.SchedOff(n) = row.off;
            break;
        case ScheduleKind::Special:
            tables.SchedOn(kRows + n) = row.on;
            tables.SchedEnable(kRows + n) = flag;
            tables.SchedOff(kRows + n) = row.off;
            tables.SchedDate(n) = row.date;
            break;
        case ScheduleKind::SelfTest:
            tables.SchedOn(2 * kRows + n) = row.on;
            tables.SchedEnable(2 * kRows + n) = flag;
            tables.SchedDate(kRows + n) = row.date;
            break;
        }
    }
}

bool saveScheduleEdit(const ScheduleEdit &edit, const QString &file, ScheduleTables &tables)
{
    const bool written = writeScheduleEdit(edit, file);
    applyScheduleEdit(edit, tables);
    return written;
}

QString scheduleWriteFailedText(int16_t languageOffset)
{
    // Offset 0 selects English; any other value gets the Chinese text.
    if (languageOffset == 0) {
        return QStringLiteral("The schedule is in use until the program ends, but it could not "
                              "be written to systimer.ini (is the program folder read-only or "
                              "the disk full?).");
    }
    return QStringLiteral("定时设置已生效至程序结束，但无法写入systimer.ini"
                          "（程序文件夹是否只读或磁盘已满？）。");
}
