/*
 * Steps a date text of the form yyyy-mm-dd one day forward or back. Both directions split the text
 * into numbers, choose a case by month length and leap year, and format the result with leading
 * zeros. At the ends of the range, years 1 and 9999, the input comes back unchanged, so a loop
 * over dates needs its own stop.
 */
#include "records/CalendarDates.h"

namespace {

struct Ymd
{
    int year;
    int month;
    int day;
};

// Reads by position, not by separator; a part that is not a number becomes 0. Nothing checks that
// the date exists, so callers must pass a real one.
Ymd parse(const QString &text)
{
    return {text.left(4).toInt(), text.mid(5, 2).toInt(), text.right(2).toInt()};
}

QString format(const Ymd &d)
{
    return QStringLiteral("%1-%2-%3")
        .arg(d.year, 4, 10, QLatin1Char('0'))
        .arg(d.month, 2, 10, QLatin1Char('0'))
        .arg(d.day, 2, 10, QLatin1Char('0'));
}

constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;

} // namespace

bool IsLeapYear(int16_t year)
{
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

// 2 stands for 31 days, 1 for 30, 0 for February and -1 for no month.
int MonthDaysClass(int16_t month)
{
    switch (month) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 2;
    case 4:
    case 6:
    case 9:
    case 11:
        return 1;
    case 2:
        return 0;
    default:
        return -1;
    }
}

QString nextDate(const QString &dateText)
{
    Ymd d = parse(dateText);
    const int16_t month = int16_t(d.month);
    const int monthClass = MonthDaysClass(month);
    if (d.month == 12 && d.day == 31) {
        if (d.year >= kLastYear)
            return dateText;
        d = {d.year + 1, 1, 1};
    } else if (monthClass == 2 && d.day == 30) {
        d.day = 31;
    } else if (monthClass == 2 && d.day == 31) {
        d = {d.year, d.month + 1, 1};
    } else if (monthClass == 1 && d.day == 30) {
        // 2023-04-30 becomes 2023-05-01.
        d = {d.year, d.month + 1, 1};
    } else if (monthClass == 0 && IsLeapYear(int16_t(d.year)) && d.day == 28) {
        // 2024-02-28 becomes 2024-02-29, while 2023-02-28 goes straight to 2023-03-01.
        d.day = 29;
    } else if (monthClass == 0 && IsLeapYear(int16_t(d.year)) && d.day == 29) {
        d = {d.year, 3, 1};
    } else if (monthClass == 0 && !IsLeapYear(int16_t(d.year)) && d.day == 28) {
        d = {d.year, 3, 1};
    } else {
        d.day += 1;
    }
    return format(d);
}

QString previousDate(const QString &dateText)
{
    Ymd d = parse(dateText);
    if (d.month == 1 && d.day == 1) {
        if (d.year <= kFirstYear)
            return dateText;
        d = {d.year - 1, 12, 31};
    } else if (d.day == 1 && MonthDaysClass(int16_t(d.month - 1)) == 2) {
        d = {d.year, d.month - 1, 31};
    } else if (d.day == 1 && MonthDaysClass(int16_t(d.month - 1)) == 1) {
        // 2023-05-01 becomes 2023-04-30. March has its own branch because February's class fits
        // neither test.
        d = {d.year, d.month - 1, 30};
    } else if (d.day == 1 && d.month == 3) {
        d = {d.year, 2, IsLeapYear(int16_t(d.year)) ? 29 : 28};
    } else {
        d.day -= 1;
    }
    return format(d);
}
