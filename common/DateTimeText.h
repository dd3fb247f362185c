#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// The program's own date and time texts; the machine's locale is never consulted
// or changed.
QString formatDate(const QDate &date);       // yyyy-MM-dd
QString formatTime(const QTime &time);       // H:mm:ss
QString formatDateTime(const QDateTime &dt); // yyyy-MM-dd H:mm:ss
// The clock line: the date alone when the time is exactly 0:00:00.
QString formatClockText(const QDateTime &dt);
