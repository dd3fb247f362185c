#pragma once

#include <QMetaType>

#include <cstdint>

// A command to the UPS as a value. The menus, the schedules and the shutdown sequence send
// these; each source says them in its own protocol (the serial line's Q1 words, a NUT
// server's instant commands), and nothing reads a command's text back.
struct UpsCommand
{
    enum class Kind
    {
        StatusQuery,      // "Q1"
        InformationQuery, // "MD"
        QuickTest,        // "T": a 10 s self-test
        DeepTest,         // "TL": a self-test until the battery is low
        CancelTest,       // "CT"
        BeeperToggle,     // "Q"
        SwitchOff,        // "S.5" or "Snn": the output off after `offDelay`; "S.5Rmmmm" with
                          // `returnAfter`: on again that long after mains is back
        CancelSwitchOff,  // "C": a pending switch-off cancelled, the output on again
    };

    Kind kind = Kind::StatusQuery;
    // SwitchOff alone: the UpsOffDelay setting, minutes, 0 for half a minute.
    int16_t offDelay = 0;
    // SwitchOff alone: minutes from 1 to 9999 the UPS waits, once it has switched off and mains
    // is present, before it switches the output on again; 0 for a UPS left off.
    int16_t returnAfter = 0;

    static constexpr UpsCommand of(Kind kind) { return UpsCommand{kind, 0, 0}; }
    static constexpr UpsCommand switchOff(int16_t upsOffDelay, int16_t returnAfter = 0)
    {
        return UpsCommand{Kind::SwitchOff, upsOffDelay, returnAfter};
    }

    friend bool operator==(const UpsCommand &, const UpsCommand &) = default;
};

Q_DECLARE_METATYPE(UpsCommand)
