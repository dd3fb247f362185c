/*
 * Builds a System.log record, appends it, reports the outcome to recordWrites() and then hands the
 * unformatted text to the echo, if one is set.
 */
#include "records/EventLog.h"

#include "common/DateTimeText.h"
#include "common/ProgramFolder.h"
#include "platform/AnsiCodec.h"
#include "platform/Clock.h"
#include "records/AppendRecord.h"
#include "records/RecordWrites.h"

QByteArray eventLogRecord(const QDateTime &when, const QString &text)
{
    QByteArray record("\"\n");
    record += toAnsi(formatDate(when.date()) + QLatin1Char(' ') + formatTime(when.time()) +
                     QLatin1Char(' ') + text);
    record += "\"\r\n";
    return record;
}

namespace {

LogEcho &logEcho()
{
    // Constructed on first use, so a call during another file's static initialisation finds an
    // empty echo, not an unconstructed one.
    static LogEcho echo;
    return echo;
}

} // namespace

void setLogEcho(LogEcho echo)
{
    logEcho() = std::move(echo);
}

void WriteLog(const QString &text, Priority priority)
{
    const AppendResult result = appendRecord(programFile(QStringLiteral("System.log")),
                                             eventLogRecord(wallClock().now(), text));
    // The return value is not acted on as in WriteDateRecord(): logging it from here would
    // re-enter WriteLog().
    recordWrites().appended(RecordWrites::File::EventLog, result);
    if (logEcho())
        logEcho()(text, priority, result.written);
}
