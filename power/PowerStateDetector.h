#pragma once

#include "common/PowerState.h"
#include "common/TextId.h"
#include "common/UpsCommand.h"
#include "common/UpsReading.h"
#include "power/FailureHold.h"

#include <QObject>

#include <array>

class Countdown;
class Dialer;
class SleepClock;

// Turns the four status bits of each decoded reply into the power state, which it alone
// writes; logs and records each change from normal to failed once, starts and stops the
// countdown and arms the dialer. A failure that its FailureHold holds back (a self-test, the
// on-battery delay) is shown but not acted on until the hold ends.
class PowerStateDetector : public QObject
{
    Q_OBJECT
public:
    PowerStateDetector(PowerState &power, Countdown &countdown, Dialer &dialer,
                       const SleepClock &clock, QObject *parent = nullptr);

    const PowerState &powerState() const { return m_power; }
    FailureHold &failureHold() { return m_hold; }

    // Bits 7..4 of a status reply: mains, battery low, bypass, UPS failed; bit 2, a self-test.
    void powerStateStep(const UpsStatusBits &bits);
    // The power-state step of a status reply; other replies carry no state.
    void replyDecoded(const UpsReading &reading);
    // A command went out to the UPS: a self-test's is noted.
    void commandSent(const UpsCommand &command);
    // The UPS stopped answering: a failure held back is acted on now.
    void linkLost();
    // The window was unloaded: every event unarmed, as at start. The power state holds: the
    // battery does not recharge while the window reloads.
    void resetToDesign();

    // The dial option digits of DialOptions: 0 mains, 1 battery low, 2 UPS failure.
    static bool dialOptionSet(int16_t dialOptions, int digit);

private:
    void actOn(const FailureHold::Verdict &verdict);
    void logEventOnce(int event, TextId textId, int16_t recordCode);

    PowerState &m_power;
    Countdown &m_countdown;
    Dialer &m_dialer;
    FailureHold m_hold;
    UpsStatusBits m_lastBits;
    // Items 1..3: mains, battery, UPS; -1 (True) once a normal reading armed the event.
    std::array<int16_t, 4> m_eventArmed{};
};
