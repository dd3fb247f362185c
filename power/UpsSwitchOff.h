#pragma once

#include "common/UpsCommand.h"

// Who sends the UPS its switch-off command once the shutdown sequence has decided on it. Without
// one the sequence writes the command on the UPS line itself; a service leaves it to the very end
// of the system's shutdown, when the file systems are read-only.
class UpsSwitchOff
{
public:
    virtual ~UpsSwitchOff() = default;
    // True when the command is sure to go out later; false (already logged) when the sequence
    // must send it now after all.
    virtual bool arrange(const UpsCommand &command) = 0;
};
