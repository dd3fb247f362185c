#include "app/ServiceNotices.h"

#include "desktop/DesktopNotice.h"
#include "records/EventLog.h"

#include <cstdio>

void ServiceNotices::echo(const QString &text, bool)
{
    std::fprintf(stderr, "kestrel-monitor: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

void ServiceNotices::recordWritesChanged(const RecordWrites &writes, RecordWrites::File file)
{
    // DateRec.rec's goes into the log, and so here through the echo; the log cannot hold its own.
    if (file == RecordWrites::File::EventLog)
        echo(writes.changeText(file), false);
}

void ServiceNotices::notice(const QString &text)
{
    WriteLog(text);
}

void ServiceNotices::notice(const DesktopNotice &n)
{
    notice(n.body.isEmpty() ? n.title : n.title + QStringLiteral(": ") + n.body);
}

MessageBoxes::Answer ServiceNotices::show(Icon, Buttons, const QString &text, const QString &,
                                          Answer defaultAnswer)
{
    notice(text);
    return defaultAnswer;
}
