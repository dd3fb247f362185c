#pragma once

#include "desktop/DesktopStatus.h"

#include <QDateTime>
#include <QString>

// The texts added beside the string table (the desktop companions', the windows' and the
// main window's own), in the current language (LanguageOffset).
namespace DesktopTexts {

enum class Id
{
    ProgramName,
    OnMains,
    OnBattery,
    BatteryLow,
    UpsFault,
    LinkLost,
    MainsFailedBody,
    MainsBackTitle,
    MainsBackBody,
    BatteryLowBody,
    UpsFaultBody,
    LinkLostBody,
    LinkBackTitle,
    LinkBackBody,
    LinkLostCountingBody,
    ShutdownTitle,
    ShutdownBody,
    ScheduledTitle,
    PowerOffRefusedTitle,
    ScheduledBody,
    ShutsDownAt, // %1: the clock time, %2: the time left
    MinutesLeft, // %1: whole minutes
    UnderAMinuteLeft,
    StillOpen, // %1: the windows' titles
    TitleSeparator,
    SentenceSeparator,
    CountdownLine, // %1: seconds
    ShowMainWindow,
    StartWithSession,
    AutostartFailed, // %1: why
    HistoryMenu,
    HistoryTitle,
    HistoryUnavailable, // %1: why
    ServiceSettings,    // %1: the service's Kestrel.ini, %2: its platform.ini
    ServicePhoneNumberSet,
    FileNotWritten, // %1: the file's name, %2: why
    CloseDuringCountdown,
    RefusedWhileShuttingDown,
    WaitingFor,    // %1: the windows' titles
    StillOpenMark, // %1: a window's title
};

QString text(Id id);

// The sentence that says when the computer shuts down: the clock time as H:mm and the
// time left from `now`, both rounded down, so neither promises more time than there is.
QString shutsDownAt(const QDateTime &deadline, const QDateTime &now);
QString conditionText(DesktopStatus::Condition condition);

// The tray's tooltip: the program, the condition, the six readings with their units,
// during a countdown the time left, and the files that take no records.
QString toolTip(const DesktopStatus &status);

} // namespace DesktopTexts
