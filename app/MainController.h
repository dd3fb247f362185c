#pragma once

#include "dialer/Dialer.h"
#include "mainmodel/ClockLine.h"
#include "mainmodel/CountdownView.h"
#include "mainmodel/DialerView.h"
#include "mainmodel/LinkView.h"
#include "mainmodel/PowerStateView.h"
#include "mainmodel/ReadingView.h"
#include "mainmodel/ShutdownView.h"
#include "power/Countdown.h"
#include "power/OutageRecord.h"
#include "power/PowerStateDetector.h"
#include "power/ShutdownSequence.h"
#include "schedule/ScheduleRunner.h"
#include "upslink/SerialCommandSink.h"
#include "upslink/UpsLink.h"
#include "upslink/WatchedCommandSink.h"

#include <QObject>
#include <QStringList>

class CloserRunner;
class CommControl;
class ControlName;
class PowerOff;
class SerialLine;
class MainState;
class SingleInstance;

// The main window's life cycle and the coordinator of its handlers: it builds the
// classes that own the five timers, connects them, and runs the window's load,
// activate and query-unload handlers. The window only renders `state` and forwards
// the user's actions here.
class MainController : public QObject
{
    Q_OBJECT
public:
    // What the shutdown sequence's last steps run: the application closer and the power-off.
    struct ShutdownPlatform
    {
        CloserRunner &closer;
        PowerOff &powerOff;
    };

    // `upsLine` is where the replies come from when that is not the serial port `ups` (a NUT
    // server's UPS); `ups` is then never opened. `upsCommands` takes the UPS commands when they
    // are not the Q1 text on the line (the NUT server's UPS again).
    MainController(MainState &state, CommControl &ups, CommControl &modem, SingleInstance &instance,
                   ShutdownPlatform shutdown, SerialLine *upsLine = nullptr,
                   UpsCommandSink *upsCommands = nullptr, QObject *parent = nullptr);

    // The main window's load. False when another instance runs: the caller must then
    // end the process at once. Runs again after each unload of the window.
    bool Form_Load();
    void Form_Activate();
    // The query-unload handler: closes both ports and logs "Program end".
    void Form_QueryUnload();

    // Unloads the window without ending the run: timers stopped, query-unload
    // handling, the window's state back to its design.
    void unloadWindow();
    // Unloads the window and loads it again, as a change of the UPS port needs.
    void reloadWindow();
    // The close box, the exit menu, the tray's exit or the end of the session: unloads the
    // window once and ends the run. Refused (false) while the shutdown sequence runs: once
    // it has begun, the run ends only through its power-off request.
    bool closeWindow();
    bool runEnding() const { return m_runEnding; }
    // Whether a close asked for now would be refused: while the sequence runs, or a power-off
    // request is out, not yet answered.
    bool closeRefused() const { return m_shutdown.powerOffAwaited(); }
    // Whether the run's end now would end a protection under way: a countdown runs. The window
    // asks before it closes then.
    bool closeEndsProtection() const { return m_shutdown.phase() == ShutdownPhase::Counting; }
    // closeWindow() for `cause` ("Signal 15"): said at warning while the run protects the
    // computer (a countdown, or a refused power-off asked again), since that ends with it.
    bool endRun(const QString &cause);
    // SIGTERM, SIGINT or SIGHUP: the run ends at once (said at warning while it protects the
    // computer), or, while the shutdown sequence runs, as soon as its power-off request has
    // been answered, which is then asked for without waiting for the closer.
    void terminationRequested(int signalNumber);
    // The desktop session ends: as a signal, said at warning during a countdown.
    void sessionEnding();
    // The settings dialog saved the settings record.
    void settingsSaved();

    void MSComm1_OnComm();
    void MSComm2_OnComm();
    // A reading of a NUT server's UPS, which stands in for the serial line's replies.
    void readingArrived(const UpsReading &reading);
    // Menu entries that act on the UPS or the computer.
    void commandChosen(const ControlName &menu);

    // The "NAME: value" lines of the status query beyond the window's controls.
    QStringList statusLines() const;
    // The main window's model, for the views the wiring adds after the load.
    MainState &mainState() { return m_state; }

    UpsLink &upsLink() { return m_upsLink; }
    LinkView &linkView() { return m_linkView; }
    const PowerState &powerState() const { return m_powerState; }
    ClockLine &clockLine() { return m_clockLine; }
    Countdown &countdown() { return m_countdown; }
    ScheduleRunner &scheduleRunner() { return m_scheduleRunner; }
    Dialer &dialer() { return m_dialer; }
    PowerStateDetector &powerStates() { return m_powerStates; }
    ShutdownSequence &shutdownSequence() { return m_shutdown; }
    CloserRunner &closerRunner() { return m_closer; }
    // The machine's power-off, which also says whether logind allows each sleep.
    PowerOff &powerOff() { return m_powerOff; }

signals:
    // The run holds its single-instance lock; raised at the first load that gets it.
    void instanceOwned();
    // Load step: centre the main window on the screen.
    void centerFormRequested();
    // The run is over; the process ends.
    void runEnded();
    // The countdown asks for the alert window.
    void alertRequested();
    // The dialer heard "OK" from the modem.
    void beepRequested();
    // The shutdown sequence's first step: the alert and the settings dialog close unsaved.
    void secondaryWindowsCloseRequested();
    // The shutdown sequence shows its status line during the wait.
    void repaintRequested();
    // The shutdown sequence runs (true) or has taken its last step (false): while it runs
    // the main window refuses to close.
    void shutdownRunningChanged(bool running);
    // The load could not read all of Kestrel.ini at `path` (`problem` says why): the run goes on
    // with what the record holds (0 where nothing was read). Raised once a run.
    void settingsFileUnreadable(const QString &path, const QString &problem);

private:
    MainState &m_state;
    CommControl &m_ups;
    CommControl &m_modem;
    SingleInstance &m_instance;
    SerialLine &m_upsLine;
    SerialCommandSink m_serialCommands;
    // Every command goes out through here, so the power-state step hears of the self-tests.
    WatchedCommandSink m_upsCommands;
    UpsLink m_upsLink;
    ClockLine m_clockLine;
    // Written by the power-state step alone; the countdown and the dialer read it.
    PowerState m_powerState;
    Countdown m_countdown;
    ScheduleRunner m_scheduleRunner;
    Dialer m_dialer;
    PowerStateDetector m_powerStates;
    ShutdownSequence m_shutdown;
    // The count kept for a run started again on the same outage.
    OutageRecord m_outageRecord;
    // The window's model, drawn from the state above.
    ReadingView m_readingView;
    LinkView m_linkView;
    PowerStateView m_powerStateView;
    CountdownView m_countdownView;
    ShutdownView m_shutdownView;
    DialerView m_dialerView;
    // A power-off request was answered.
    void shutdownFinished();
    // The UPS line opened on a default device, platform.ini being unreadable: logged once.
    void tellFallbackDevice(const LinkSource &source);
    // Timer1, Timer2, Timer3, tmrDate and TimerDial.
    void stopTimers();
    // After a refused power-off: the timers the sequence stopped run as they did before it.
    void resumeWatching();

    // Which of the timers that a load starts ran when the sequence stopped them.
    struct RunningTimers
    {
        bool poll = false;     // Timer1
        bool schedule = false; // Timer3
        bool clock = false;    // tmrDate
    };
    RunningTimers m_timersBeforeShutdown;

    CloserRunner &m_closer;
    PowerOff &m_powerOff;
    bool m_loaded = false; // between a load past the single-instance check and its unload
    bool m_runEnding = false;
    // A termination signal came while the shutdown sequence ran.
    bool m_endAfterShutdown = false;
    bool m_settingsProblemTold = false;
    bool m_fallbackDeviceTold = false;
    bool m_delayProblemTold = false; // and the shutdown action's
};
