#pragma once

#include "common/PowerState.h"
#include "common/TextId.h"
#include "common/UpsReading.h"

#include <QObject>

#include <array>

class Countdown;
class Dialer;

// Turns the four status bits of each decoded reply into the power state, which it alone
// writes; logs and records each change from normal to failed once, starts and stops the
// countdown and arms the dialer.
class PowerStateDetector : public QObject
{
    Q_OBJECT
public:
    PowerStateDetector(PowerState &power, Countdown &countdown, Dialer &dialer,
                       QObject *parent = nullptr);

    const PowerState &powerState() const { return m_power; }

    // Bits 7..4 of a status reply: mains, battery low, bypass, UPS failed.
    void powerStateStep(const UpsStatusBits &bits);
    // The power-state step of a status reply; other replies carry no state.
    void replyDecoded(const UpsReading &reading);
    // The window was unloaded: every event unarmed, as at start. The power state holds: the
    // battery does not recharge while the window reloads.
    void resetToDesign();

    // The dial option digits of DialOptions: 0 mains, 1 battery low, 2 UPS failure.
    static bool dialOptionSet(int16_t dialOptions, int digit);

private:
    void logEventOnce(int event, TextId textId, int16_t recordCode);

    PowerState &m_power;
    Countdown &m_countdown;
    Dialer &m_dialer;
    // Items 1..3: mains, battery, UPS; -1 (True) once a normal reading armed the event.
    std::array<int16_t, 4> m_eventArmed{};
};
