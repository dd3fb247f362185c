#pragma once

#include "platform/JournalLine.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>

// Appends one record to System.log in the program folder: a double quote, a line
// feed, the date (yyyy-MM-dd), the time (H:mm:ss), the text as given, a double
// quote and CR LF; Chinese is stored in GBK. Never fails the caller: a log that
// cannot be written is skipped: recordWrites() notes it, and the echo, when there is one, still
// shows the text. `priority` is for the journal only: the file's record is the same at every
// priority.
void WriteLog(const QString &text, Priority priority = Priority::Info);

// Where a run without a window also shows each record, the text as given, its priority and
// whether the file took it: the service's standard error, which the journal keeps. Empty:
// nowhere.
using LogEcho = std::function<void(const QString &text, Priority priority, bool written)>;
void setLogEcho(LogEcho echo);

// The exact bytes of one record written at `when`.
QByteArray eventLogRecord(const QDateTime &when, const QString &text);
