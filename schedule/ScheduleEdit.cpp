#include "schedule/ScheduleEdit.h"

#include "common/ScheduleTables.h"
#include "platform/PrivateProfile.h"

namespace {

constexpr int kRows = ScheduleTables::EntriesPerSchedule;

bool readsAsOne(const QString &value)
{
    bool ok = false;
    return value.toInt(&ok) == 1 && ok;
}

void writeKeys(const ScheduleEdit &edit, const QString &file, const char *word,
               QString (*valueOf)(const ScheduleRow &))
{
    const QString section = ScheduleFile::section(edit.kind);
    for (int n = 1; n <= kRows; ++n)
        PrivateProfile::write(section, ScheduleFile::key(n, word),
                              valueOf(edit.rows[size_t(n - 1)]), file);
}

} // namespace

ScheduleEdit readScheduleEdit(ScheduleKind kind, const QString &file)
{
    ScheduleEdit edit;
    edit.kind = kind;
    for (int n = 1; n <= kRows; ++n) {
        ScheduleRow &row = edit.rows[size_t(n - 1)];
        row.enabled = readsAsOne(ScheduleFile::read(file, kind, ScheduleFile::key(n, "Enable")));
        row.on = ScheduleFile::read(file, kind, ScheduleFile::key(n, "On"));
        if (ScheduleFile::hasOffTime(kind))
            row.off = ScheduleFile::read(file, kind, ScheduleFile::key(n, "Off"));
        if (ScheduleFile::hasDate(kind))
            row.date = ScheduleFile::read(file, kind, ScheduleFile::key(n, "Date"));
    }
    return edit;
}

void writeScheduleEdit(const ScheduleEdit &edit, const QString &file)
{
    writeKeys(edit, file, "Enable", [](const ScheduleRow &r) {
        return r.enabled ? QStringLiteral("1") : QStringLiteral("0");
    });
    writeKeys(edit, file, "On", [](const ScheduleRow &r) { return r.on; });
    if (ScheduleFile::hasOffTime(edit.kind))
        writeKeys(edit, file, "Off", [](const ScheduleRow &r) { return r.off; });
    if (ScheduleFile::hasDate(edit.kind))
        writeKeys(edit, file, "Date", [](const ScheduleRow &r) { return r.date; });
}

void applyScheduleEdit(const ScheduleEdit &edit, ScheduleTables &tables)
{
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

void saveScheduleEdit(const ScheduleEdit &edit, const QString &file, ScheduleTables &tables)
{
    writeScheduleEdit(edit, file);
    applyScheduleEdit(edit, tables);
}
