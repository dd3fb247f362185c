#pragma once

#include "mainmodel/ControlModel.h"
#include "mainmodel/Needles.h"

#include <QString>

#include <array>
#include <cstdint>

// The main window's form-level state: its named controls (labels, menu
// captions, tooltips) and the variables its handlers share. Built in the
// window's design state; unloading the window puts it back there.
class MainState
{
public:
    MainState();
    MainState(const MainState &) = delete;
    MainState &operator=(const MainState &) = delete;

    // Every control, the needles and the form-level variables as designed.
    void resetToDesign();

    ControlModel controls;
    Needles needles;

    int16_t PortIndex = 0;
    QString RxBuffer; // mirrored in controls "Text3"
    int32_t PollTick = 0;
    int32_t LastReplyTick = 0;
    std::array<int16_t, 4> EventArmed{}; // items 1..3 used: mains, battery, UPS
    uint8_t DialReason = 0;
    int32_t CountdownTick = 0;
    int32_t AlertTick = 0;

private:
    void copyValuesToBars();

    struct BarCopy
    {
        int value; // Label2(i)
        int bar;   // the bar row's value label
    };
    std::array<BarCopy, 6> m_barCopies{};
};
