/*
 * Writes notices to the log and standard error, and answers message boxes at once, with all paths
 * ending in the plain-text notice().
 */
#include "app/ServiceNotices.h"

#include "desktop/DesktopNotice.h"
#include "records/EventLog.h"

#include <cstdio>

void ServiceNotices::notice(const QString &text)
{
    WriteLog(text);
    std::fprintf(stderr, "kestrel-monitor: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

void ServiceNotices::notice(const DesktopNotice &n)
{
    notice(n.body.isEmpty() ? n.title : n.title + QStringLiteral(": ") + n.body);
}

MessageBoxes::Answer ServiceNotices::show(Icon, Buttons, const QString &text, const QString &,
                                          Answer defaultAnswer)
{
    notice(text);
    // Nobody is there to choose, so the caller's default stands.
    return defaultAnswer;
}
