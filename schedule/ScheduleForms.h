#pragma once

#include <QDate>
#include <QString>
#include <QTime>

// The texts the schedule runner compares: today as yyyy-MM-dd, now as H:mm, and stored
// schedule texts brought to the same forms.
namespace ScheduleForms {

QString today(const QDate &date); // 2002-05-01
QString now(const QTime &time);   // 8:05, 17:30

// A stored date, read as a calendar date, rendered as yyyy-MM-dd. Accepted: a four-digit
// year, a month and a day of one or two digits each, separated by '-', '/' or '.' (one
// separator throughout), blanks around. Text that is no valid date comes back unchanged.
QString storedDate(const QString &text);

// A stored time, read as a time of day, rendered as H:mm. Accepted: H:mm, HH:mm, H:m, with
// or without :ss, blanks around, and a 12-hour clock with AM or PM (any case, blank before
// optional). Text that is no valid time comes back unchanged.
QString storedTime(const QString &text);

// Monday 1 .. Sunday 7.
int weekdayNumber(const QDate &date);

} // namespace ScheduleForms
