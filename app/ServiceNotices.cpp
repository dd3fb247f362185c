#include "app/ServiceNotices.h"

#include "common/ProgramFolder.h"
#include "desktop/DesktopNotice.h"
#include "records/EventLog.h"

#include <QDir>

namespace {

Priority priorityOf(DesktopNotice::Kind kind)
{
    switch (kind) {
    case DesktopNotice::Kind::UpsFault:
        return Priority::Err;
    case DesktopNotice::Kind::LinkLost:
    case DesktopNotice::Kind::PowerOffRefused:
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

void ServiceNotices::echo(const QString &text, Priority priority, bool written)
{
    static bool failing = false;
    writeJournalLine(priority, text);
    if (!written && !failing)
        writeJournalLine(
            Priority::Err,
            QStringLiteral("System.log cannot be written: %1; its records are only here until it "
                           "can")
                .arg(QDir::toNativeSeparators(programFile(QStringLiteral("System.log")))));
    failing = !written;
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
