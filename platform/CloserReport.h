#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// What the monitor and its application closer (exit.exe) tell each other. The monitor puts
// the time it waits for the closer in the closer's environment; the closer writes one line on
// its standard output for each application window still open when it gives up, so the monitor
// can log and announce them; while it waits, a line with the windows it still waits for each
// time they change, so the user is told while saving can still help. SaverApp.INI stays the
// record of the shutdown.
namespace CloserReport {

// The monitor's wait in milliseconds, in decimal.
inline constexpr char WaitVariable[] = "KESTREL_CLOSER_WAIT_MS";
// The wait the monitor allows when the closer is not told (started by hand).
inline constexpr std::chrono::milliseconds DefaultMonitorWait{40000};

// How long the closer waits for windows within the monitor's wait `variable` (the variable's
// text; invalid or empty means the default): all of it but a margin for writing the record and
// ending, 2 s or a quarter of a short wait.
std::chrono::milliseconds closerWait(const QByteArray &variable);

// "still-open <title>\n" in UTF-8, line breaks and other control characters in the title as
// blanks.
QByteArray stillOpenLine(const QString &title);
// The title of such a line (its end of line removed or not); nothing for any other line.
std::optional<QString> parseLine(QByteArrayView line);

// "waiting-for <title>\t<title>...\n" in UTF-8, the titles' control characters as blanks;
// "waiting-for\n" once none is left.
QByteArray waitingLine(const QStringList &titles);
// The titles of such a line; nothing for any other line.
std::optional<QStringList> parseWaitingLine(QByteArrayView line);

} // namespace CloserReport
