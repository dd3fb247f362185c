#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <optional>

// What the monitor and its application closer (exit.exe) tell each other. The monitor puts
// the time it waits for the closer in the closer's environment; the closer writes one line on
// its standard output for each application window still open when it gives up, so the monitor
// can log and announce them. SaverApp.INI stays the record of what was closed.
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

} // namespace CloserReport
