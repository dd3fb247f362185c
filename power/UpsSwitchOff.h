#pragma once

#include "common/UpsCommand.h"
#include "platform/ShutdownAction.h"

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
    // The same for a sleep, arranged before the sleep is asked for: the system's sleep hook may
    // run before logind's answer is read. True when it goes out as the sleep begins; false (the
    // default) when the sequence must send it once the sleep was accepted.
    virtual bool arrangeForSleep(const UpsCommand &command, ShutdownAction action)
    {
        (void)command;
        (void)action;
        return false;
    }
    // The sleep was refused, or is over: what was arranged for it must not switch the UPS off at
    // a later sleep of the user's own.
    virtual void sleepOver() {}
};
