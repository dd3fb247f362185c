/*
 * Brings clock readings and stored schedule texts to one spelling, so that comparing strings is
 * enough to tell whether they match. A stored text must fit a pattern and then be a real date or
 * time; it is rendered by the same functions that render the clock.
 */
#include "schedule/ScheduleForms.h"

#include "common/DateTimeText.h"

#include <QRegularExpression>

namespace ScheduleForms {

QString today(const QDate &date)
{
    return formatDate(date);
}

QString now(const QTime &time)
{
    return QStringLiteral("%1:%2").arg(time.hour()).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString storedDate(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^ *([0-9]{4})([-/.])([0-9]{1,2})\2([0-9]{1,2}) *$)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return text;
    const QDate date(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    // "2002-02-30" fits the pattern but is no date, so it comes back as it was.
    return date.isValid() ? today(date) : text;
}

QString storedTime(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^ *([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2}))? *(?:([AaPp])[Mm])? *$)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return text;
    int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    const int second = m.capturedLength(3) ? m.captured(3).toInt() : 0;
    if (m.capturedLength(4)) {
        if (hour < 1 || hour > 12)
            return text;
        const bool pm = m.captured(4).compare(QLatin1String("p"), Qt::CaseInsensitive) == 0;
        // Hour 12 counts as 0 before the afternoon is added: 12:30 AM gives 0:30, 12:30 PM gives
        // 12:30 and 5:30 PM gives 17:30.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    // Seconds are checked, then dropped: 8:05:59 gives 8:05, but 8:05:61 stays unchanged.
    const QTime time(hour, minute, second);
    return time.isValid() ? now(time) : text;
}

int weekdayNumber(const QDate &date)
{
    return date.dayOfWeek(); // Qt numbers Monday 1 .. Sunday 7 already
}

} // namespace ScheduleForms
