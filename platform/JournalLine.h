#pragma once

#include <QString>

// How much a line on standard error matters to an administrator: syslog's levels, which the
// journal filters on (journalctl -p warning).
enum class Priority
{
    Err = 3,
    Warning = 4,
    Notice = 5,
    Info = 6
};

// Writes `text` to standard error, one line per line of it. When standard error is the journal's
// stream (systemd's JOURNAL_STREAM names its device and inode) each line carries its priority as
// "<N>", and the journal adds the program's name; elsewhere (a terminal, a file) the line starts
// with "kestrel-monitor: " instead.
void writeJournalLine(Priority priority, const QString &text);

// Whether standard error is the stream that JOURNAL_STREAM names.
bool standardErrorIsJournal();
