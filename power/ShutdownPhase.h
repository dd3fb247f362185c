#pragma once

// Where the protection shutdown stands; the shutdown sequence alone owns it.
enum class ShutdownPhase
{
    Idle,              // nothing counts down, nothing has begun
    Counting,          // the battery time is being counted down towards the shutdown
    Begun,             // the sequence runs: windows closed, the closer, the wait for the clients
    PowerOffRequested, // the power-off was asked for and accepted: the run ends with the machine
    SleepRequested,    // a sleep in its place was asked for and accepted: the run goes on at the
                       // wake
    Refused,           // the power-off was refused, the UPS not told to switch off; asked again
                       // while mains is failed, the UPS watched meanwhile
};

// Once begun, no second sequence starts and nothing reloads until mains is back after a
// refusal.
constexpr bool shutdownBegun(ShutdownPhase phase)
{
    return phase == ShutdownPhase::Begun || phase == ShutdownPhase::PowerOffRequested ||
           phase == ShutdownPhase::SleepRequested || phase == ShutdownPhase::Refused;
}

// On the way to the power-off, or past it: no reply is decoded and the UPS hears no command but
// its switch-off. A refused power-off reads the UPS again, to see mains come back.
constexpr bool upsSetAside(ShutdownPhase phase)
{
    return phase == ShutdownPhase::Begun || phase == ShutdownPhase::PowerOffRequested ||
           phase == ShutdownPhase::SleepRequested;
}

// As --status shows it.
constexpr const char *shutdownPhaseName(ShutdownPhase phase)
{
    switch (phase) {
    case ShutdownPhase::Idle:
        return "idle";
    case ShutdownPhase::Counting:
        return "counting";
    case ShutdownPhase::Begun:
        return "begun";
    case ShutdownPhase::PowerOffRequested:
        return "power-off requested";
    case ShutdownPhase::SleepRequested:
        return "sleep requested";
    case ShutdownPhase::Refused:
        return "refused";
    }
    return "?";
}
