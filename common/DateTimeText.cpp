/*
 * Builds date and time texts from numeric parts, the combined texts out of the two single ones.
 */
#include "common/DateTimeText.h"

QString formatDate(const QDate &date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString formatTime(const QTime &time)
{
    // The hour is not padded, unlike minute and second: 9:05:07.
    return QStringLiteral("%1:%2:%3")
        .arg(time.hour())
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

QString formatDateTime(const QDateTime &dt)
{
    return formatDate(dt.date()) + QLatin1Char(' ') + formatTime(dt.time());
}

QString formatClockText(const QDateTime &dt)
{
    const QTime t = dt.time();
    // Milliseconds are not compared, so 0:00:00.500 also gives the date alone.
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return formatDate(dt.date());
    return formatDateTime(dt);
}
