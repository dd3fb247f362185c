/*
 * Names the sections and keys of systimer.ini and reads single values out of a snapshot of it,
 * with two predicates that tell callers which keys a kind of schedule has.
 */
#include "schedule/ScheduleFile.h"

#include "common/ProgramFolder.h"
#include "platform/PrivateProfile.h"

namespace ScheduleFile {

QString path()
{
    return programFile(QStringLiteral("systimer.ini"));
}

QString section(ScheduleKind kind)
{
    switch (kind) {
    case ScheduleKind::Weekly:
        return QStringLiteral("weekly");
    case ScheduleKind::Special:
        return QStringLiteral("Special");
    case ScheduleKind::SelfTest:
        return QStringLiteral("SelfTestToLow");
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return {};
}

bool hasOffTime(ScheduleKind kind)
{
    return kind != ScheduleKind::SelfTest;
}

bool hasDate(ScheduleKind kind)
{
    return kind != ScheduleKind::Weekly;
}

QString key(int n, const char *word)
{
    return QString::number(n) + QLatin1String(word);
}

QString read(const PrivateProfile::Snapshot &file, ScheduleKind kind, const QString &key)
{
    // Starting at 0 means a read that leaves the count alone yields an empty text.
    int count = 0;
    const QString value = file.read(section(kind), key, QString(), ReadCapacity, &count);
    // Keep what the service reports as copied.
    return value.left(count);
}

} // namespace ScheduleFile
