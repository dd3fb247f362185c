/*
 * Turns schedule tables into lines of text and sets entries from lines of the same form. Both
 * directions address an entry by table name and an index that starts at 1.
 */
#pragma once

#include "common/ScheduleTables.h"

#include <QRegularExpression>
#include <QStringList>

// The tables as one line per entry ("SchedOn(8)=8:05"), so a comparison names the entry
// that differs.
inline QStringList tablesText(const ScheduleTables &t)
{
    QStringList out;
    for (int k = 1; k <= 21; ++k)
        out << QStringLiteral("SchedEnable(%1)=%2").arg(k).arg(t.SchedEnable(k));
    for (int k = 1; k <= 21; ++k)
        out << QStringLiteral("SchedOn(%1)=%2").arg(k).arg(t.SchedOn(k));
    // Off times and dates stop at 14 rather than 21, as each belongs to two of the three schedule
    // kinds: self-test entries have no off time, weekly ones no date.
    for (int k = 1; k <= 14; ++k)
        out << QStringLiteral("SchedOff(%1)=%2").arg(k).arg(t.SchedOff(k));
    for (int k = 1; k <= 14; ++k)
        out << QStringLiteral("SchedDate(%1)=%2").arg(k).arg(t.SchedDate(k));
    return out;
}

// Sets entries written as "SchedOn(8)=8:05"; the whole text after '=' is the value.
inline bool setEntries(ScheduleTables &t, const QStringList &entries)
{
    static const QRegularExpression form(QStringLiteral(R"(^(Sched\w+)\((\d+)\)=(.*)$)"));
    for (const QString &e : entries) {
        const QRegularExpressionMatch m = form.match(e);
        // Entries are applied as they are read, so those ahead of a malformed one stay set when
        // this returns false.
        if (!m.hasMatch())
            return false;
        const QString table = m.captured(1);
        const int k = m.captured(2).toInt();
        const QString value = m.captured(3);
        if (table == QLatin1String("SchedEnable"))
            t.SchedEnable(k) = oneCharacter(value);
        else if (table == QLatin1String("SchedOn"))
            t.SchedOn(k) = value;
        else if (table == QLatin1String("SchedOff"))
            t.SchedOff(k) = value;
        else if (table == QLatin1String("SchedDate"))
            t.SchedDate(k) = value;
        else
            return false;
    }
    return true;
}
