#include "app/ServiceNotices.h"

#include "common/ProgramFolder.h"
#include "desktop/DesktopNotice.h"
#include "records/EventLog.h"

#include <QDir>

#include <cstdio>

void ServiceNotices::echo(const QString &text, bool written)
{
    static bool failing = false;
    std::fprintf(stderr, "kestrel-monitor: %s\n", text.toUtf8().constData());
    if (!written && !failing)
        std::fprintf(
            stderr,
            "kestrel-monitor: System.log cannot be written: %s; its records are "
            "only here until it can\n",
            qPrintable(QDir::toNativeSeparators(programFile(QStringLiteral("System.log")))));
    failing = !written;
    std::fflush(stderr);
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
