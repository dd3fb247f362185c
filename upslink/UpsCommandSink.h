#pragma once

#include "common/UpsCommand.h"

// Where the commands to the UPS go: the serial line writes each one's Q1 text, a NUT server's
// UPS takes the instant command it stands for. The menus, the schedules, the network server's
// clients, the link supervision and the shutdown sequence send through one of these.
class UpsCommandSink
{
public:
    virtual ~UpsCommandSink() = default;
    // False when it did not go out: the line is closed, the server not logged in to, or the
    // source has no such command.
    virtual bool send(const UpsCommand &command) = 0;
};
