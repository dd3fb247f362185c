#pragma once

#include "common/TextId.h"
#include "common/UpsReading.h"

#include <QObject>

class Countdown;
class Dialer;
class MainState;

// Turns the four status bits of each decoded reply into the power-state labels,
// logs and records each change from normal to failed once, starts and stops the
// countdown and arms the dialer; keeps warning line 1 in step at every poll.
class PowerStateDetector : public QObject
{
    Q_OBJECT
public:
    PowerStateDetector(MainState &state, Countdown &countdown, Dialer &dialer,
                       QObject *parent = nullptr);

    // Bits 7..4 of a status reply: mains, battery low, bypass, UPS failed.
    void powerStateStep(const UpsStatusBits &bits);
    // The power-state step of a status reply; other replies carry no state.
    void replyDecoded(const UpsReading &reading);
    // At the end of every poll tick.
    void refreshWarningLine1();

    // The dial option digits of DialOptions: 0 mains, 1 battery low, 2 UPS failure.
    static bool dialOptionSet(int16_t dialOptions, int digit);

private:
    void armDial(uint8_t reason);
    void logEventOnce(int event, TextId textId, int16_t recordCode);

    MainState &m_state;
    Countdown &m_countdown;
    Dialer &m_dialer;
};
