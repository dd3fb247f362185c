#pragma once

#include "platform/PowerOff.h"
#include "power/CloserRunner.h"
#include "power/PowerOffGate.h"
#include "power/ShutdownPhase.h"
#include "power/UpsSwitchOff.h"

#include <QObject>
#include <QString>

class UpsCommandSink;

// Why the computer is shut down; each reason is logged by its own text.
enum class ShutdownReason
{
    Menu,       // "Shutdown by menu"
    Protection, // "System shutdown": the countdown at zero, or a NUT or network source's order
    Schedule,   // "It's time shutdown ups"; also writes the day's scheduled-shutdown record
};

// The one shutdown of the computer, whoever asks for it: the menu, the countdown at zero or
// a due scheduled shutdown. Runs at most once per run. The steps on things it does not own
// (windows, timers, the main window's repaint) are signals raised at their place in the
// order; the coordinator connects them.
//
// No wait blocks the event loop: the sequence goes on when the closer reports its end (or its
// limit), waits for the gate (the other machines on the UPS), asks for the power-off and only
// once the answer has come and accepts it tells the UPS to switch off. A UPS told earlier could
// cut the power while applications still save, or cut a computer whose power-off was refused.
//
// It owns the shutdown's phase: whether the protection counts down, has begun, has asked for
// the power-off or was refused. "Has the shutdown begun" is asked of that phase alone.
class ShutdownSequence : public QObject
{
    Q_OBJECT
public:
    ShutdownSequence(UpsCommandSink &ups, CloserRunner &closer, PowerOff &powerOff,
                     QObject *parent = nullptr);

    // A call after the first does nothing.
    void ShutdownSystem(ShutdownReason reason);
    // Begun (and not yet answered) means the run must not end now: it ends only through the
    // power-off's answer.
    ShutdownPhase phase() const { return m_phase; }

    // mnuShutDown: asks first; No is the default and changes nothing. True when the
    // sequence was run.
    bool menuShutDown();
    // A shutdown forced from outside (a network client, the NUT primary): `logLine` says who
    // asked; it is logged, and the system's shutdown begins, unless the sequence already has.
    void forceShutdown(const QString &logLine);

    // What the user is told of a refused power-off, in the language of `languageOffset`.
    static QString powerOffRefusedText(int16_t languageOffset, const QString &why);

    // An optional wait before the power-off (nullptr: none).
    void setPowerOffGate(PowerOffGate *gate) { m_gate = gate; }
    PowerOffGate *powerOffGate() const { return m_gate; }
    // Who sends the UPS its switch-off command (nullptr: the sequence, to `ups`).
    void setSwitchOff(UpsSwitchOff *switchOff) { m_switchOff = switchOff; }

    // The countdown counts the battery time down (true) or has stopped; before the shutdown
    // has begun only.
    void countdownRunning(bool running);

signals:
    void phaseChanged(ShutdownPhase phase);
    // The sequence has begun, before its first step.
    void begun();
    void closeWindowsRequested(); // frmAlert and frmSetup, those that are open
    void pollingStopRequested();  // Timer1 and Timer2
    void savingShown();           // the status line says files are saved and windows closed
    void repaintRequested();      // the main window, so the status line shows during the wait
    void timersStopRequested();   // Timer1, Timer2, Timer3, tmrDate and TimerDial
    // The power-off was refused (`why` says by what); the UPS was not told to switch off.
    // Raised before finished().
    void powerOffRefused(const QString &why);
    // The last step was taken. Not powered off: `why` says what refused it; the program
    // stays with its timers stopped.
    void finished(bool poweredOff, const QString &why);

private:
    void setPhase(ShutdownPhase phase);
    void closerEnded(CloserRunner::End end, const QString &detail);
    void powerOffNow();
    void powerOffAnswered(const PowerOff::Result &result);

    void sendSwitchOff();

    PowerOffGate *m_gate = nullptr;
    UpsSwitchOff *m_switchOff = nullptr;
    UpsCommandSink &m_ups;
    CloserRunner &m_closer;
    PowerOff &m_powerOff;
    ShutdownPhase m_phase = ShutdownPhase::Idle;
    bool m_waitingForCloser = false;
    bool m_waitingForPowerOff = false;
};
