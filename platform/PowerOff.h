#pragma once

#include <QString>

// Turning the computer off at the end of a shutdown: the one step that leaves the program.
class PowerOff
{
public:
    struct Result
    {
        bool ok = false;
        QString error; // why it was refused or failed, when not ok
    };

    // Whether a power-off asked for now would be carried out, without asking for it.
    struct Availability
    {
        bool allowed = false;
        QString path;   // what would be asked: the configured command or logind
        QString detail; // what was found: the answer of the system or the program's state
    };

    virtual ~PowerOff() = default;
    // An ordinary power-off: running programs are closed the normal way, nothing is forced.
    virtual Result powerOff() = 0;
    virtual Availability check() = 0;
};
