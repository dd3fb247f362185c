#pragma once

#include "common/PowerState.h"
#include "platform/PowerOff.h"
#include "power/CloserRunner.h"
#include "power/PowerOffGate.h"
#include "power/ShutdownPhase.h"
#include "power/UpsSwitchOff.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class UpsCommandSink;

// Why the computer is shut down; each reason is logged by its own text.
enum class ShutdownReason
{
    Menu,       // "Shutdown by menu"
    Protection, // "System shutdown": the countdown at zero, or a NUT or network source's order
    Schedule,   // "It's time shutdown ups"; also writes the day's scheduled-shutdown record
};

// The one shutdown of the computer, whoever asks for it: the menu, the countdown at zero or
// a due scheduled shutdown. Runs once per outage: a second call while it stands does
// nothing. The steps on things it does not own (windows, timers, the main window's repaint)
// are signals raised at their place in the order; the coordinator connects them.
//
// No wait blocks the event loop: the sequence goes on when the closer reports its end (or its
// limit), waits for the gate (the other machines on the UPS), asks for the power-off and only
// once the answer has come and accepts it tells the UPS to switch off. A UPS told earlier could
// cut the power while applications still save, or cut a computer whose power-off was refused.
//
// A refused power-off does not end the protection: the timers go on, the UPS is read again,
// and the power-off is asked for again every RetryInterval while mains is failed. Once begun,
// the shutdown ends in the power-off whenever one is accepted; mains back after a refusal (or
// mains normal at it: a menu's or the schedule's shutdown) calls it off, and the next outage
// counts down and shuts down anew.
//
// It owns the shutdown's phase: whether the protection counts down, has begun, has asked for
// the power-off or was refused. "Has the shutdown begun" is asked of that phase alone.
//
// With a sleep as its action (hibernate and its kin) the session survives: neither the stop
// stages nor the closer run, since the machines, containers and applications they stop are kept
// in the image. The UPS is still told to switch off, and only after logind accepted the sleep.
// A refused sleep falls back to the power-off, stages and closer first. At the wake the phase
// goes back to idle and the UPS is read again: mains back calls the shutdown off, a battery with
// no time left powers the computer off, with no second sleep in the same outage.
class ShutdownSequence : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds RetryInterval{30000};

    ShutdownSequence(UpsCommandSink &ups, CloserRunner &closer, PowerOff &powerOff,
                     const PowerState &power, QObject *parent = nullptr);

    // A call while the sequence stands does nothing.
    void ShutdownSystem(ShutdownReason reason);
    ShutdownPhase phase() const { return m_phase; }
    // A power-off request is out and its answer awaited: the run must not end now, it ends
    // through the answer (and after an accepted one, the UPS's switch-off).
    bool powerOffAwaited() const { return m_phase == ShutdownPhase::Begun || m_waitingForPowerOff; }

    // What a shutdown asks for at its end; a sleep is taken only once per outage.
    void setAction(ShutdownAction action) { m_action = action; }
    ShutdownAction action() const { return m_action; }
    // The machine is awake after the sleep this sequence asked for: the watch goes on, and
    // the first fresh reply decides.
    void awoken();
    // Why the power-off was last refused; empty while none was.
    const QString &refusal() const { return m_refusal; }

    // mnuShutDown: asks first; No is the default and changes nothing. True when the
    // sequence was run.
    bool menuShutDown();
    // A shutdown forced from outside (a network client, the NUT primary): `logLine` says who
    // asked; it is logged, and the system's shutdown begins, unless the sequence already has.
    void forceShutdown(const QString &logLine);
    // The run is being stopped (a termination signal) while the closer works: the power-off
    // is asked for without waiting for it. The system stops the closer with us, and the
    // UPS's switch-off must be arranged before the stop's time runs out.
    void goOnWithoutCloser();
    // The sequence waits for the closer to end.
    bool closerAwaited() const { return m_waitingForCloser; }

    // What the user is told of a refused power-off, in the language of `languageOffset`.
    static QString powerOffRefusedText(int16_t languageOffset, const QString &why);
    // What the user is told when mains is normal after a refusal.
    static QString calledOffText(int16_t languageOffset);

    // An optional wait before the power-off (nullptr: none).
    void setPowerOffGate(PowerOffGate *gate) { m_gate = gate; }
    PowerOffGate *powerOffGate() const { return m_gate; }
    // Who sends the UPS its switch-off command (nullptr: the sequence, to `ups`).
    void setSwitchOff(UpsSwitchOff *switchOff) { m_switchOff = switchOff; }
    // The UPS takes a switch-off that comes back by itself: its output on again `minutes` after
    // mains is back (0: the plain switch-off, the output left off).
    void setSwitchOffReturn(int16_t minutes) { m_switchOffReturn = minutes; }
    // How long a refused power-off waits before it is asked again.
    void setRetryInterval(std::chrono::milliseconds interval) { m_retry.setInterval(interval); }
    std::chrono::milliseconds retryInterval() const { return m_retry.intervalAsDuration(); }
    bool retryPending() const { return m_retry.isActive(); }

    // The countdown counts the battery time down (true) or has stopped; before the shutdown
    // has begun only.
    void countdownRunning(bool running);
    // The power-off is asked again now, as the retry timer does.
    void retryTick();

signals:
    void phaseChanged(ShutdownPhase phase);
    // The sequence has begun, before its first step.
    void begun();
    void closeWindowsRequested(); // frmAlert and frmSetup, those that are open
    void pollingStopRequested();  // Timer1 and Timer2
    void savingShown();           // the status line says files are saved and windows closed
    void repaintRequested();      // the main window, so the status line shows during the wait
    void timersStopRequested();   // Timer1, Timer2, Timer3, tmrDate and TimerDial
    // The first refusal: the timers stopped go on and the UPS line is read again (the
    // countdown excepted, which stays stopped while the shutdown stands).
    void watchingResumed();
    // The power-off was refused (`why` says by what); the UPS was not told to switch off.
    // Raised at the first refusal of a shutdown, before finished().
    void powerOffRefused(const QString &why);
    // A power-off request was answered: accepted (`poweredOff`, the UPS then told to switch
    // off), or refused, `why` saying by what. Raised at every answer, later tries included.
    void finished(bool poweredOff, const QString &why);
    // Mains is normal after a refusal, or after the wake from the sleep it asked for: the
    // power-off is not asked for, and the next outage counts down anew.
    void calledOff();

private:
    void setPhase(ShutdownPhase phase);
    void closerEnded(CloserRunner::End end, const QString &detail);
    void goOnAfterCloser();
    void powerOffNow();
    void powerOffAnswered(const PowerOff::Result &result);
    void sleepAnswered(const PowerOff::Result &result);
    void powerUpdated(const PowerFlags &flags);
    void callOff();

    void sendSwitchOff();

    PowerOffGate *m_gate = nullptr;
    UpsSwitchOff *m_switchOff = nullptr;
    int16_t m_switchOffReturn = 0;
    UpsCommandSink &m_ups;
    CloserRunner &m_closer;
    PowerOff &m_powerOff;
    const PowerState &m_power;
    QTimer m_retry;
    ShutdownPhase m_phase = ShutdownPhase::Idle;
    QString m_refusal;
    bool m_waitingForCloser = false;
    bool m_waitingForPowerOff = false;
    ShutdownAction m_action = ShutdownAction::PowerOff;
    // This run's end is a sleep rather than the power-off.
    bool m_sleeping = false;
    // A sleep was accepted in this outage; mains normal ends it.
    bool m_sleptThisOutage = false;
    // The gate has let this run through once: a fallback power-off does not wait for it again.
    bool m_gateCleared = false;
    bool m_sleepArranged = false;
};
