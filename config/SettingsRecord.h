#pragma once

#include <QString>

#include <array>
#include <cstdint>

// The user's settings: eleven signed 16-bit numbers and the emergency number.
struct SettingsRecord
{
    enum Item
    {
        UpsPort = 0,
        BattLifeMin,
        BattLifeSec,
        LowBattLifeMin,
        LowBattLifeSec,
        WarnLeadMin,
        WarnPeriodSec,
        UpsOffDelay,
        ModemPort,
        DialOptions,
        Language,
        ItemCount
    };

    std::array<int16_t, ItemCount> items{};
    QString PhoneNumber;

    int16_t operator[](Item i) const { return items[i]; }
    int16_t &operator[](Item i) { return items[i]; }
    bool operator==(const SettingsRecord &) const = default;
};

// At start-up any language other than 0 means Chinese.
int16_t languageOffsetAtStart(int16_t language);
