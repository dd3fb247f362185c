#pragma once

#include "mainmodel/ControlModel.h"
#include "mainmodel/Needles.h"

#include <QString>

#include <array>
#include <cstdint>

// The main window's model: its named controls (labels, menu captions, tooltips) and its
// needles, drawn from the program's typed state. Built in the window's design state;
// unloading the window puts it back there. Nothing but the windows and the status query
// reads it.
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

    // The COM index the port search settled on (0 for COM1), for the settings dialog's port
    // line; drawn from the link's source.
    int16_t PortIndex = 0;

private:
    void copyValuesToBars();

    struct BarCopy
    {
        int value; // Label2(i)
        int bar;   // the bar row's value label
    };
    std::array<BarCopy, 6> m_barCopies{};
};
