#pragma once

#include "config/SettingsRecord.h"

#include <QString>

#include <array>

// What the settings dialog's controls hold, by their control names. The dialog
// shows one and hands one back; the record changes only when it is saved.
struct SettingsForm
{
    static constexpr int NoSelection = -1;

    // The OptCom index selected in each port group: 0..4 for the UPS (0 is the
    // automatic search), 9, 8, 7, 6 for the modem's COM1..COM4. Before the
    // record is shown the groups hold "Auto" and the modem's COM2.
    int upsOption = 0;
    int modemOption = 8;
    // txt(0)..txt(5): BattLifeMin, BattLifeSec, LowBattLifeMin, LowBattLifeSec,
    // WarnLeadMin, WarnPeriodSec, as the boxes' texts.
    std::array<QString, 6> txt;
    int cob = NoSelection; // switch-off delay list, index 0..10
    // Check1(1)..Check1(3): dial on mains failure, on battery low, on UPS failure.
    std::array<bool, 3> check1{};
    QString txtPhone;
    int cobLanguege = NoSelection; // 0 English, 1 Chinese

    bool operator==(const SettingsForm &) const = default;
};

// The form as the dialog's load shows `record`. A port that names no button of
// its group, or a list index outside its list, leaves the initial choice; a
// dial-options digit other than 0 or 1 leaves its box unchecked.
SettingsForm settingsFormFor(const SettingsRecord &record);
