#pragma once

#include "common/TextId.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class PowerState;
class SerialLine;
class WaitTimer;

// The emergency dialer. `TimerDial` fires once, 5 s after a chosen power event was armed,
// to confirm that the event still holds; then Dial calls the emergency number through the
// modem, lets it ring, hangs up, and tries again after a busy line, no carrier or no dial
// tone, at most four attempts, reporting each step in the status line `Label13`.
//
// A dial is a state machine on the event loop: it waits for the modem's words in receive()
// and for its pauses on a WaitTimer, so the poll, the countdown and the schedule go on
// meanwhile and nothing of the rest of the program runs inside the dialer.
class Dialer : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds TimerDialInterval{5000};
    // How long an attempt waits for a result word. A modem that dials reports within a few
    // seconds (digits, dial-tone wait, busy tone), but one that waits for a carrier may
    // take its S7 register's default of 50 s to say NO CARRIER; a line that stays silent
    // this long has no modem on it.
    static constexpr std::chrono::milliseconds AnswerTimeout{60'000};
    // The call rings this long once the modem reports it went through, before hanging up.
    static constexpr std::chrono::milliseconds RingTime{21'000};
    // After the hang-up, before the next attempt or the end of the dial.
    static constexpr std::chrono::milliseconds HangUpPause{3'000};
    static constexpr int MaxAttempts = 4;
    // The reply kept of one attempt; a line spewing noise must not grow the status line
    // without bound.
    static constexpr qsizetype MaxReplyBytes = 4096;

    // wait: the timer for the dial's waits; nullptr gives the dialer one on the event loop.
    Dialer(const PowerState &power, SerialLine &modem, WaitTimer *wait = nullptr,
           QObject *parent = nullptr);
    ~Dialer() override;

    // Load step: the confirmation delay.
    void setConfirmationDelay();
    void tick(); // TimerDial tick
    // A chosen power event holds (1 mains, 2 battery low, 3 UPS failure, the last one
    // wins): TimerDial confirms it after its delay.
    void arm(uint8_t reason);
    uint8_t dialReason() const { return m_dialReason; }
    // The window was unloaded.
    void resetToDesign() { m_dialReason = 0; }
    void setTimerEnabled(bool enabled);
    bool timerEnabled() const { return m_timerDial.isActive(); }

    // Starts a dial of PhoneNumber; does nothing while one is under way.
    void Dial();
    bool dialling() const { return m_phase != Phase::Idle; }
    // The modem line's receive event: what the modem sent.
    void receive(int commEvent, const QByteArray &input);
    // The program closes during a dial: hang up and close the port. Outside a dial it does
    // nothing.
    void abortDial();

    // "ATDT" + number + ";" + CR for a stored number: blanks around it removed, and its
    // control characters dropped, which would otherwise end the command early and reach
    // the modem as a command of their own. Empty when no number is left.
    static QByteArray dialCommand(const QString &phoneNumber);

signals:
    // A result word came: the system beep.
    void beepRequested();
    // The status line is to say where the dial stands: `text`, then `attempt` when given.
    void statusShown(TextId text, std::optional<int> attempt);
    // The status line is to show the modem's words as they came.
    void modemReplyShown(const QString &words);

private:
    enum class Phase
    {
        Idle,
        AwaitingResult, // the dial command is out
        Ringing,        // the call went through
        HangingUp,      // "ATH" is out; the pause before the next step
    };

    void startAttempt();
    void testReply();
    void hangUp();
    void waitElapsed();
    void finish();
    void showStatus(TextId text, std::optional<int> attempt = std::nullopt);

    const PowerState &m_power;
    uint8_t m_dialReason = 0; // DialReason
    SerialLine &m_modem;
    std::unique_ptr<WaitTimer> m_ownWait;
    WaitTimer *m_wait;
    QTimer m_timerDial;

    Phase m_phase = Phase::Idle;
    QByteArray m_command;
    QByteArray m_reply;
    bool m_wentThrough = false;
    int m_attempts = 0;
};
