#pragma once

#include "desktop/DesktopStatus.h"

#include <QString>

// The desktop companions' own texts, in the current language (LanguageOffset).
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
    CountdownTitle,
    CountdownBody, // %1: seconds
    ShutdownTitle,
    ShutdownBody,  // %1: seconds
    CountdownLine, // %1: seconds
    ShowMainWindow,
    StartWithSession,
    AutostartFailed, // %1: why
    HistoryMenu,
    HistoryTitle,
    HistoryUnavailable, // %1: why
};

QString text(Id id);
QString conditionText(DesktopStatus::Condition condition);

// The tray's tooltip: the program, the condition, the six readings with their units
// and, during a countdown, the time left.
QString toolTip(const DesktopStatus &status);

} // namespace DesktopTexts
