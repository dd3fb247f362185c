#pragma once

#include <QString>

#include <cstdint>

// True when the year is divisible by 400, or by 4 and not by 100.
bool IsLeapYear(int16_t year);
// 2 for the 31-day months, 1 for the 30-day months, 0 for February, -1 otherwise.
int MonthDaysClass(int16_t month);

// The calendar's day stepping on its date text (yyyy-MM-dd): the year is the
// first four characters, the month characters 6 and 7, the day the last two.
// The rules are tested in a fixed order and trust the text to be a real date.
// Stepping stops at 0001-01-01 and 9999-12-31, where the next date would no
// longer have a four-digit year.
QString nextDate(const QString &dateText);
QString previousDate(const QString &dateText);
