#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Appends one record to System.log in the program folder: a double quote, a line
// feed, the date (yyyy-MM-dd), the time (H:mm:ss), the text as given, a double
// quote and CR LF; Chinese is stored in GBK. Never fails the caller: a log that
// cannot be written is silently skipped.
void WriteLog(const QString &text);

// The exact bytes of one record written at `when`.
QByteArray eventLogRecord(const QDateTime &when, const QString &text);
