#pragma once

#include <QString>

// The two calls of the login manager's Manager interface that the power-off needs.
class LogindClient
{
public:
    struct Reply
    {
        bool ok = false;
        QString value; // CanPowerOff: "yes", "challenge", "no" or "na"
        QString error; // when not ok: the bus error in the system's words
    };

    virtual ~LogindClient() = default;
    virtual Reply canPowerOff() = 0;
    // interactive false: never ask the user for a password, refuse instead.
    virtual Reply powerOff(bool interactive) = 0;
};
