#pragma once

#include "platform/PowerOff.h"

// Ending the desktop session this program runs in (logging its user out).
class SessionEnd
{
public:
    using Result = PowerOff::Result; // ok, or why it was refused or failed

    virtual ~SessionEnd() = default;
    // Asks for the end; the session's programs are then closed the normal way.
    virtual Result endSession() = 0;
};
