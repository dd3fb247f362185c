#include "app/ServiceNotices.h"

#include "desktop/DesktopNotice.h"
#include "records/EventLog.h"

namespace {

Priority priorityOf(DesktopNotice::Kind kind)
{
    switch (kind) {
    case DesktopNotice::Kind::UpsFault:
        return Priority::Err;
    case DesktopNotice::Kind::LinkLost:
    case DesktopNotice::Kind::PowerOffRefused:
    case DesktopNotice::Kind::Battery:
        return Priority::Warning;
    case DesktopNotice::Kind::MainsFailed:
    case DesktopNotice::Kind::MainsBack:
    case DesktopNotice::Kind::BatteryLow:
    case DesktopNotice::Kind::ShutdownStarted:
    case DesktopNotice::Kind::ScheduledShutdown:
        return Priority::Notice;
    case DesktopNotice::Kind::LinkBack:
    case DesktopNotice::Kind::Withdrawn:
        break;
    }
    return Priority::Info;
}

} // namespace

void ServiceNotices::echo(const QString &text, Priority priority, bool)
{
    writeJournalLine(priority, text);
}

void ServiceNotices::recordWritesChanged(const RecordWrites &writes, RecordWrites::File file)
{
    // DateRec.rec's goes into the log, and so here through the echo; the log cannot hold its own.
    if (file == RecordWrites::File::EventLog)
        echo(writes.changeText(file), writes.failing(file) ? Priority::Err : Priority::Info, false);
}

void ServiceNotices::notice(const QString &text, Priority priority)
{
    WriteLog(text, priority);
}

void ServiceNotices::notice(const DesktopNotice &n)
{
    notice(n.body.isEmpty() ? n.title : n.title + QStringLiteral(": ") + n.body,
           priorityOf(n.kind));
}

MessageBoxes::Answer ServiceNotices::show(Icon icon, Buttons, const QString &text, const QString &,
                                          Answer defaultAnswer)
{
    // A box with the exclamation mark is what a window uses for a warning (a port that does not
    // open, an instance already running, a refused power-off).
    notice(text, icon == Icon::Exclamation ? Priority::Warning : Priority::Info);
    return defaultAnswer;
}
