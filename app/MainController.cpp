#include "app/MainController.h"

#include "app/SingleInstance.h"
#include "common/MessageBoxes.h"
#include "common/Module1.h"
#include "common/ProgramFolder.h"
#include "common/StringTable.h"
#include "config/SettingsFile.h"
#include "mainmodel/MainCaptions.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "platform/CommControl.h"
#include "platform/SleepClock.h"
#include "records/EventLog.h"

#include <QDir>
#include <QHash>

namespace C = MainControl;

MainController::MainController(MainState &state, CommControl &ups, CommControl &modem,
                               SingleInstance &instance, ShutdownPlatform shutdown,
                               SerialLine *upsLine, UpsCommandSink *upsCommands, QObject *parent)
    : QObject(parent), m_state(state), m_ups(ups), m_modem(modem), m_instance(instance),
      m_upsLine(upsLine ? *upsLine : ups), m_serialCommands(m_upsLine),
      m_upsCommands(upsCommands ? *upsCommands : m_serialCommands),
      m_upsLink(m_upsLine, m_upsCommands), m_clockLine(state.controls), m_countdown(m_powerState),
      m_scheduleRunner(module1().Schedule, m_upsCommands), m_dialer(m_powerState, m_modem),
      m_powerStates(m_powerState, m_countdown, m_dialer, systemSleepClock()),
      m_shutdown(m_upsCommands, shutdown.closer, shutdown.powerOff, m_powerState),
      m_outageRecord(programFile(QStringLiteral("outage.state")), m_countdown, m_powerState,
                     systemSleepClock(), currentBootId()),
      m_readingView(state), m_linkView(state, m_upsLink.linkState()),
      m_powerStateView(state, m_powerState), m_countdownView(state.controls, m_countdown),
      m_shutdownView(state.controls, m_shutdown), m_dialerView(state.controls, m_dialer),
      m_closer(shutdown.closer)
{
    // The dialer waits for the modem's words in the receive event, not by polling the
    // buffer: every arrival must raise it, and each read must take all of it.
    m_modem.setInputLen(0);
    m_modem.setRThreshold(1);
    connect(&m_ups, &CommControl::OnComm, this, &MainController::MSComm1_OnComm);
    connect(&m_modem, &CommControl::OnComm, this, &MainController::MSComm2_OnComm);
    connect(&m_dialer, &Dialer::beepRequested, this, &MainController::beepRequested);
    // In the order of a reply's decoding: its values are shown, then the power-state step
    // runs; the warning line follows at the end of each poll. A loss during a failure lets
    // the countdown go on; a decoded status reply then decides again.
    connect(&m_upsLink, &UpsLink::replyDecoded, &m_readingView, &ReadingView::show);
    connect(&m_upsLink, &UpsLink::replyDecoded, &m_countdown, [this](const UpsReading &reading) {
        if (reading.kind == UpsReading::Kind::Status)
            m_countdown.linkBack();
    });
    connect(&m_upsLink, &UpsLink::replyDecoded, &m_powerStates, &PowerStateDetector::replyDecoded);
    connect(&m_upsLink, &UpsLink::polled, &m_powerStateView, &PowerStateView::refreshWarningLine1);
    // The window empties its readings and says "Ready" before a countdown that goes on
    // without the link shows its time there again.
    connect(&m_upsLink, &UpsLink::linkLost, &m_linkView, &LinkView::showLinkLost);
    connect(&m_upsLink, &UpsLink::linkLost, &m_countdown, &Countdown::linkLost);
    connect(&m_upsLink, &UpsLink::linkLost, &m_powerStates, &PowerStateDetector::linkLost);
    connect(&m_upsCommands, &WatchedCommandSink::commandSent, &m_powerStates,
            &PowerStateDetector::commandSent);
    m_powerStates.failureHold().setOnBatteryDelay(m_ups.config().onBatteryDelay());
    connect(&m_countdown, &Countdown::alertRequested, this, &MainController::alertRequested);

    // The sequence's phase says whether the countdown counts; while the shutdown stands the
    // countdown stays stopped, whatever the replies read after a refusal say.
    connect(&m_countdown, &Countdown::runningChanged, &m_shutdown,
            &ShutdownSequence::countdownRunning);
    connect(&m_shutdown, &ShutdownSequence::phaseChanged, &m_countdown,
            [this](ShutdownPhase phase) { m_countdown.setShutdownStanding(shutdownBegun(phase)); });
    // One shutdown sequence, whichever of the countdown, the menu or the schedule asks first.
    connect(&m_countdown, &Countdown::shutdownRequested, &m_shutdown,
            [this] { m_shutdown.ShutdownSystem(ShutdownReason::Protection); });
    connect(&m_scheduleRunner, &ScheduleRunner::shutdownDue, &m_shutdown,
            [this] { m_shutdown.ShutdownSystem(ShutdownReason::Schedule); });
    connect(&m_shutdown, &ShutdownSequence::begun, this,
            [this] { emit shutdownRunningChanged(true); });
    connect(&m_shutdown, &ShutdownSequence::finished, this, &MainController::shutdownFinished);
    connect(&m_shutdown, &ShutdownSequence::closeWindowsRequested, this,
            &MainController::secondaryWindowsCloseRequested);
    connect(&m_shutdown, &ShutdownSequence::pollingStopRequested, this, [this] {
        if (m_shutdown.phase() == ShutdownPhase::Begun)
            m_timersBeforeShutdown = {m_upsLink.timerEnabled(), m_scheduleRunner.timerEnabled(),
                                      m_clockLine.timerEnabled()};
        // With no poll and no reply the link cannot change, so the UPS is asked nothing more.
        m_upsLink.setTimerEnabled(false);
        m_countdown.setTimerEnabled(false);
        // The event loop keeps running while the closer works: a reply still on its way
        // must not be decoded and start the countdown again.
        m_ups.setRThreshold(0);
    });
    connect(&m_shutdown, &ShutdownSequence::repaintRequested, this,
            &MainController::repaintRequested);
    // The clock goes on: a window whose clock stops during the wait looks hung.
    connect(&m_shutdown, &ShutdownSequence::timersStopRequested, this, [this] {
        const bool clock = m_clockLine.timerEnabled();
        stopTimers();
        m_clockLine.setTimerEnabled(clock);
    });
    connect(&m_upsLink.linkState(), &LinkState::sourceChanged, this,
            &MainController::tellFallbackDevice);
    connect(&m_shutdown, &ShutdownSequence::watchingResumed, this, &MainController::resumeWatching);
    // The end-to-end tests' tries, which cannot wait half a minute each.
    if (const int ms = qEnvironmentVariableIntValue("KESTREL_POWER_OFF_RETRY_MS"); ms > 0)
        m_shutdown.setRetryInterval(std::chrono::milliseconds(ms));
}

void MainController::tellFallbackDevice(const LinkSource &source)
{
    // A port map that fell back to its defaults opens a device nobody named: a serial line that
    // may be something else's.
    const PlatformConfig &ports = m_ups.config();
    if (m_fallbackDeviceTold || source.kind != LinkSource::Kind::SerialPort ||
        !m_upsLink.nutName().isEmpty() || ports.unreadableFile().isEmpty())
        return;
    m_fallbackDeviceTold = true;
    WriteLog(QStringLiteral("UPS line COM%1 opened on %2, the default device: %3 is unreadable")
                 .arg(source.comPort)
                 .arg(ports.devicePath(source.comPort),
                      QDir::toNativeSeparators(ports.unreadableFile())));
}

bool MainController::Form_Load()
{
    // The timers enabled in the design start counting as soon as the window loads.
    m_upsLink.setTimerEnabled(true);
    m_scheduleRunner.setTimerEnabled(true);
    m_clockLine.setTimerEnabled(true);

    if (!m_instance.acquire()) {
        // All of them, the schedule and the clock too: while the box waits, a due entry would
        // otherwise log, send or shut down a second time beside the running instance.
        stopTimers();
        const QString unusableLock = m_instance.error();
        messageBoxes().show(MessageBoxes::Icon::Exclamation, MessageBoxes::Buttons::Ok,
                            unusableLock.isEmpty()
                                ? QStringLiteral("Kestrel Monitor Have been run！")
                                : unusableLock,
                            QStringLiteral("Kestrel Monitor：Info"));
        return false;
    }
    m_loaded = true;
    emit instanceOwned();

    emit centerFormRequested();
    m_dialer.setConfirmationDelay();
    m_ups.setInputLen(0);
    m_ups.setRThreshold(0);
    m_state.needles.recordRestingGeometry();

    Module1 &shared = module1();
    const QString settingsFile = programFile(QStringLiteral("Kestrel.ini"));
    const SettingsFileRead settings = readSettingsFile(settingsFile, shared.Settings);
    shared.LanguageOffset = languageOffsetAtStart(shared.Settings[SettingsRecord::Language]);
    ApplyMainCaptions(m_state);
    WriteLog(LoadText(TextId::ProgramStart));
    if (const QString problem = m_ups.config().onBatteryDelayProblem();
        !problem.isEmpty() && !m_delayProblemTold) {
        m_delayProblemTold = true;
        WriteLog(problem, Priority::Warning);
    }
    // Once a run: a reload after a failed save finds the same file.
    if (!settings && !m_settingsProblemTold) {
        m_settingsProblemTold = true;
        emit settingsFileUnreadable(settingsFile, settings.problem);
    }
    m_upsLink.openUpsPort();
    return true;
}

void MainController::Form_Activate()
{
    // Once the shutdown has begun no reply may be decoded again: it would start the
    // countdown, the dialer and the alert anew.
    if (upsSetAside(m_shutdown.phase()))
        return;
    m_ups.setRThreshold(1);
}

void MainController::Form_QueryUnload()
{
    if (m_ups.PortOpen())
        m_ups.setPortOpen(false);
    if (m_upsLine.PortOpen())
        m_upsLine.setPortOpen(false);
    if (m_modem.PortOpen())
        m_modem.setPortOpen(false);
    WriteLog(LoadText(TextId::ProgramEnd));
}

void MainController::unloadWindow()
{
    // A second instance, or a window already unloaded, has nothing to unload.
    if (!m_loaded)
        return;
    m_loaded = false;
    stopTimers();
    // A dial under way hangs up before the ports close.
    m_dialer.abortDial();
    Form_QueryUnload();
    m_state.resetToDesign();
    m_upsLink.resetToDesign();
    m_powerStates.resetToDesign();
    m_countdown.resetCounters();
    m_dialer.resetToDesign();
}

void MainController::reloadWindow()
{
    // A load would start the timers again in the middle of (or after) the shutdown.
    if (shutdownBegun(m_shutdown.phase())) {
        WriteLog(QStringLiteral(
            "New UPS port saved; it is used from the next start: a shutdown has begun"));
        return;
    }
    // The battery does not recharge while the window reloads on the new port: for the
    // countdown the UPS is out of reach until the new port's first status reply, as after a
    // lost link, and a count under way goes on from where it stood.
    const Countdown::Counters counters = m_countdown.counters();
    if (m_countdown.timerEnabled())
        m_countdown.linkLost();
    const bool countdownGoesOn = m_countdown.countingWithoutLink();
    unloadWindow();
    if (m_runEnding)
        return;
    // Before the load: a port that fails to open shows a box, and the count goes on under it.
    if (countdownGoesOn) {
        m_countdown.restoreCounters(counters);
        m_countdown.setTimerEnabled(true);
    }
    Form_Load();
    // The window is shown again, which activates it.
    if (!m_runEnding)
        Form_Activate();
}

bool MainController::closeWindow()
{
    if (m_runEnding)
        return true;
    if (closeRefused())
        return false;
    m_runEnding = true;
    m_outageRecord.runEnded();
    unloadWindow();
    emit runEnded();
    return true;
}

bool MainController::endRun(const QString &cause)
{
    if (m_runEnding || closeRefused())
        return closeWindow();
    // systemctl stop and restart alike: only the next start can tell them apart.
    if (m_shutdown.phase() == ShutdownPhase::Counting)
        WriteLog(QStringLiteral("%1 during a countdown (%2 s left): the protection ends with the "
                                "program; started again during this outage, it goes on with "
                                "the count")
                     .arg(cause)
                     .arg(m_countdown.countdownSeconds()),
                 Priority::Warning);
    else if (m_shutdown.phase() == ShutdownPhase::Refused)
        WriteLog(QStringLiteral("%1 while the refused power-off is asked again: the protection "
                                "ends with the program")
                     .arg(cause),
                 Priority::Warning);
    return closeWindow();
}

void MainController::sessionEnding()
{
    endRun(QStringLiteral("The session's end"));
}

void MainController::terminationRequested(int signalNumber)
{
    if (!closeRefused()) {
        endRun(QStringLiteral("Signal %1").arg(signalNumber));
        return;
    }
    if (m_endAfterShutdown)
        return;
    // Set first: without a closer to wait for, the answer may come during the call below.
    m_endAfterShutdown = true;
    if (!m_shutdown.closerAwaited()) {
        WriteLog(QStringLiteral("Signal %1 during the shutdown: the program ends after the "
                                "power-off request")
                     .arg(signalNumber));
        return;
    }
    // The system stops the closer with us (the unit's processes all get the signal), and the
    // UPS's switch-off must be arranged before the stop's time runs out.
    WriteLog(QStringLiteral("Signal %1 during the shutdown: the power-off is asked for now, "
                            "without waiting for the application closer")
                 .arg(signalNumber));
    m_shutdown.goOnWithoutCloser();
}

void MainController::stopTimers()
{
    m_upsLink.setTimerEnabled(false);
    m_countdown.setTimerEnabled(false);
    m_scheduleRunner.setTimerEnabled(false);
    m_clockLine.setTimerEnabled(false);
    m_dialer.setTimerEnabled(false);
}

void MainController::shutdownFinished()
{
    emit shutdownRunningChanged(false);
    if (m_endAfterShutdown)
        closeWindow();
}

void MainController::resumeWatching()
{
    m_upsLink.setTimerEnabled(m_timersBeforeShutdown.poll);
    m_scheduleRunner.setTimerEnabled(m_timersBeforeShutdown.schedule);
    m_clockLine.setTimerEnabled(m_timersBeforeShutdown.clock);
    // The line listens again, as an activation has it.
    Form_Activate();
}

void MainController::settingsSaved()
{
    m_countdown.settingsSaved();
}

void MainController::MSComm1_OnComm()
{
    const int event = m_ups.CommEvent();
    if (upsSetAside(m_shutdown.phase())) {
        m_ups.Input(); // read and dropped
        return;
    }
    m_upsLink.receive(event, event == CommControl::comEvReceive ? m_ups.Input() : QByteArray());
}

void MainController::MSComm2_OnComm()
{
    const int event = m_modem.CommEvent();
    m_dialer.receive(event, event == CommControl::comEvReceive ? m_modem.Input() : QByteArray());
}

void MainController::readingArrived(const UpsReading &reading)
{
    // As with the serial line, nothing is decoded once the sequence has begun: a reading
    // still on its way must not start the countdown again.
    if (upsSetAside(m_shutdown.phase()))
        return;
    m_upsLink.acceptReading(reading);
}

void MainController::commandChosen(const ControlName &menu)
{
    using Kind = UpsCommand::Kind;
    static const QHash<ControlName, UpsCommand> upsCommands{
        {C::mnuTest10S, UpsCommand::of(Kind::QuickTest)},
        {C::mnuTestToLow, UpsCommand::of(Kind::DeepTest)},
        {C::mnuCancelTest, UpsCommand::of(Kind::CancelTest)},
        {C::mnuOnOrOffBeep, UpsCommand::of(Kind::BeeperToggle)},
    };
    // Once the shutdown has begun the UPS hears nothing but its switch-off command; after a
    // refusal the menu's UPS commands work again (the beeper during the outage, say).
    if (upsSetAside(m_shutdown.phase()))
        return;
    const auto it = upsCommands.constFind(menu);
    if (it != upsCommands.cend())
        m_upsLink.sendCommand(*it);
    else if (menu == C::mnuShutDown)
        m_shutdown.menuShutDown();
}

QStringList MainController::statusLines() const
{
    return {QStringLiteral("UpsSource: %1").arg(m_upsLink.sourceText()),
            // 0 while the port that failed at the load is tried again at each poll.
            QStringLiteral("UpsLineOpen: %1").arg(m_upsLine.PortOpen() ? 1 : 0),
            QStringLiteral("Timer1.enabled: %1").arg(m_upsLink.timerEnabled() ? 1 : 0),
            QStringLiteral("Timer2.enabled: %1").arg(m_countdown.timerEnabled() ? 1 : 0),
            QStringLiteral("CountdownSeconds: %1").arg(m_countdown.countdownSeconds()),
            QStringLiteral("ShutdownPhase: %1")
                .arg(QLatin1String(shutdownPhaseName(m_shutdown.phase())))};
}
