#include "records/DateRecord.h"

#include "common/DateTimeText.h"
#include "common/ProgramFolder.h"
#include "platform/Clock.h"
#include "records/AppendRecord.h"
#include "records/EventLog.h"
#include "records/RecordWrites.h"

QByteArray dateRecord(const QDateTime &when, int16_t code)
{
    // An invalid time has hour -1, which would be written as 0/.
    if (code < 0 || code > 9 || !when.time().isValid())
        return {};
    // The hour is ours, two digits on the 24-hour clock, whatever the locale says.
    const int hour = when.time().hour();
    QByteArray record("\"\n");
    record += formatDate(when.date()).toLatin1();
    record += ' ';
    // Hour 7 gives 0 and 7, so the field stays two characters wide.
    record += char('0' + hour / 10);
    record += char('0' + hour % 10);
    record += ' ';
    record += char('0' + code);
    record += "\"\r\n";
    return record;
}

void WriteDateRecord(int16_t code)
{
    const QByteArray record = dateRecord(wallClock().now(), code);
    if (record.isEmpty())
        return;
    RecordWrites &writes = recordWrites();
    constexpr RecordWrites::File file = RecordWrites::File::DateRecords;
    // The calendar cannot say it misses a record: the log says it, once.
    if (writes.appended(file, appendRecord(programFile(QStringLiteral("DateRec.rec")), record)))
        WriteLog(writes.changeText(file));
}
