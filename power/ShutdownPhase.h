#pragma once

// Where the protection shutdown stands; the shutdown sequence alone owns it.
enum class ShutdownPhase
{
    Idle,              // nothing counts down, nothing has begun
    Counting,          // the battery time is being counted down towards the shutdown
    Begun,             // the sequence runs: windows closed, the closer, the wait for the clients
    PowerOffRequested, // the power-off was asked for and accepted: the run ends with the machine
    Refused,           // the power-off was refused; the UPS was not told to switch off
};

// Once begun, nothing may start again: no reply decoded, no reload, no UPS command but the
// switch-off.
constexpr bool shutdownBegun(ShutdownPhase phase)
{
    return phase == ShutdownPhase::Begun || phase == ShutdownPhase::PowerOffRequested ||
           phase == ShutdownPhase::Refused;
}
