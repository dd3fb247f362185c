#include "power/ShutdownSequence.h"

#include "common/MessageBoxes.h"
#include "common/Module1.h"
#include "common/StringTable.h"
#include "power/PowerLog.h"
#include "records/DateRecord.h"
#include "records/EventLog.h"
#include "upslink/UpsCommandSink.h"

ShutdownSequence::ShutdownSequence(UpsCommandSink &ups, CloserRunner &closer, PowerOff &powerOff,
                                   const PowerState &power, QObject *parent)
    : QObject(parent), m_ups(ups), m_closer(closer), m_powerOff(powerOff), m_power(power)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(RetryInterval);
    connect(&m_retry, &QTimer::timeout, this, &ShutdownSequence::retryTick);
    connect(&m_closer, &CloserRunner::ended, this, &ShutdownSequence::closerEnded);
    connect(&m_powerOff, &PowerOff::powerOffAnswered, this, &ShutdownSequence::powerOffAnswered);
    connect(&m_powerOff, &PowerOff::sleepAnswered, this, &ShutdownSequence::sleepAnswered);
    connect(&m_power, &PowerState::updated, this, &ShutdownSequence::powerUpdated);
}

void ShutdownSequence::setPhase(ShutdownPhase phase)
{
    if (phase == m_phase)
        return;
    qCDebug(lcPower) << "shutdown phase" << int(m_phase) << "->" << int(phase);
    m_phase = phase;
    emit phaseChanged(phase);
}

void ShutdownSequence::countdownRunning(bool running)
{
    // The countdown stops when the sequence begins: that is no return to idle.
    if (!shutdownBegun(m_phase))
        setPhase(running ? ShutdownPhase::Counting : ShutdownPhase::Idle);
}

namespace {

TextId logText(ShutdownReason reason)
{
    switch (reason) {
    case ShutdownReason::Menu:
        return TextId::ShutdownByMenu;
    case ShutdownReason::Protection:
        return TextId::SystemShutdown;
    case ShutdownReason::Schedule:
        return TextId::TimeToShutdownUps;
    }
    return TextId::SystemShutdown;
}

} // namespace

void ShutdownSequence::ShutdownSystem(ShutdownReason reason)
{
    // A countdown, the menu and the schedule can all ask; only the first one shuts down, and
    // a refused one is asked again by its own timer.
    if (shutdownBegun(m_phase))
        return;
    setPhase(ShutdownPhase::Begun);
    emit begun();

    emit closeWindowsRequested();
    emit pollingStopRequested();
    emit savingShown();
    WriteLog(LoadText(logText(reason)), Priority::Notice);
    if (reason == ShutdownReason::Schedule)
        WriteDateRecord(DateRecordCode::ScheduledShutdown);
    emit repaintRequested();
    emit timersStopRequested();

    m_gateCleared = false;
    m_sleeping = isSleep(m_action) && !m_sleptThisOutage;
    if (m_sleeping) {
        // The session is kept: nothing to close or stop, its work is in the image.
        WriteLog(QStringLiteral("Shutdown by %1: no application is closed and no stop stage "
                                "runs, the session is kept")
                     .arg(shutdownActionKey(m_action)),
                 Priority::Notice);
        goOnAfterCloser();
        return;
    }
    if (m_sleptThisOutage)
        WriteLog(QStringLiteral("Awake on battery after the %1 with no battery time left: the "
                                "computer is powered off")
                     .arg(shutdownActionKey(m_action)),
                 Priority::Warning);
    m_waitingForCloser = true;
    // May report at once (a closer that cannot start); closerEnded then goes on from here.
    m_closer.start();
}

void ShutdownSequence::sendSwitchOff()
{
    const UpsCommand command =
        UpsCommand::switchOff(module1().Settings[SettingsRecord::UpsOffDelay], m_switchOffReturn);
    if (m_switchOff && m_switchOff->arrange(command))
        return;
    if (!m_ups.send(command))
        WriteLog(QStringLiteral("UPS switch-off command not sent: the UPS port is closed"),
                 Priority::Err);
}

bool ShutdownSequence::menuShutDown()
{
    // Nothing to ask once the computer is being shut down.
    if (shutdownBegun(m_phase))
        return false;
    const MessageBoxes::Answer answer = messageBoxes().show(
        MessageBoxes::Icon::Question, MessageBoxes::Buttons::YesNo,
        LoadText(TextId::SureToShutdown), QStringLiteral("Kestrel"), MessageBoxes::Answer::No);
    if (answer != MessageBoxes::Answer::Yes)
        return false;
    ShutdownSystem(ShutdownReason::Menu);
    return true;
}

void ShutdownSequence::forceShutdown(const QString &logLine)
{
    if (shutdownBegun(m_phase))
        return;
    WriteLog(logLine, Priority::Notice);
    ShutdownSystem(ShutdownReason::Protection);
}

void ShutdownSequence::closerEnded(CloserRunner::End end, const QString &detail)
{
    if (!m_waitingForCloser)
        return;
    m_waitingForCloser = false;

    switch (end) {
    case CloserRunner::End::Finished:
        break;
    case CloserRunner::End::NotStarted:
        WriteLog(QStringLiteral("Application closer not started: %1").arg(detail), Priority::Err);
        break;
    case CloserRunner::End::TimedOut:
        WriteLog(QStringLiteral("Application closer %1: shutting down without it").arg(detail),
                 Priority::Warning);
        break;
    case CloserRunner::End::NotInstalled:
        WriteLog(QStringLiteral("No application closer at %1: nothing to close first").arg(detail));
        break;
    }
    goOnAfterCloser();
}

void ShutdownSequence::goOnWithoutCloser()
{
    if (!m_waitingForCloser)
        return;
    // Its end, should it still come, is no step any more.
    m_waitingForCloser = false;
    goOnAfterCloser();
}

void ShutdownSequence::goOnAfterCloser()
{
    if (m_gate && !m_gateCleared)
        m_gate->whenClear([this] {
            m_gateCleared = true;
            powerOffNow();
        });
    else
        powerOffNow();
}

void ShutdownSequence::powerOffNow()
{
    // Asked once, however often a gate clears; the later tries are the retry timer's.
    if (m_waitingForPowerOff || m_phase != ShutdownPhase::Begun)
        return;
    m_waitingForPowerOff = true;
    if (m_sleeping) {
        m_sleepArranged =
            m_switchOff &&
            m_switchOff->arrangeForSleep(
                UpsCommand::switchOff(module1().Settings[SettingsRecord::UpsOffDelay]), m_action);
        m_powerOff.requestSleep(m_action);
        return;
    }
    // The shutdown privilege needs no enabling here: whether this user may power off is the
    // login manager's (or the configured command's) decision, made by the request itself. The
    // answer may come during the call; the event loop runs meanwhile, the phase still Begun.
    m_powerOff.requestPowerOff();
}

void ShutdownSequence::retryTick()
{
    if (m_phase != ShutdownPhase::Refused || m_waitingForPowerOff)
        return;
    m_retry.stop();
    m_waitingForPowerOff = true;
    m_powerOff.requestPowerOff();
}

void ShutdownSequence::powerOffAnswered(const PowerOff::Result &result)
{
    if (!m_waitingForPowerOff)
        return;
    m_waitingForPowerOff = false;
    const bool retried = m_phase == ShutdownPhase::Refused;
    if (result.ok) {
        setPhase(ShutdownPhase::PowerOffRequested);
        if (retried) {
            WriteLog(QStringLiteral("Power-off accepted when asked again: the UPS is told to "
                                    "switch off"),
                     Priority::Notice);
            // Nothing may start again under the switch-off: no reply, no schedule's command.
            emit pollingStopRequested();
            emit timersStopRequested();
        }
        // At once, before the system's own shutdown ends this program: the UPS's delay now
        // only has to cover the system's last steps.
        sendSwitchOff();
        emit finished(true, QString());
        return;
    }

    // The state first: should a handler below wait in a message box, its event loop runs the
    // next try.
    const bool changed = result.error != m_refusal;
    m_refusal = result.error;
    setPhase(ShutdownPhase::Refused);
    const bool mainsFailed = m_power.flags().mainsFailed;
    if (mainsFailed)
        m_retry.start();
    if (!retried) {
        WriteLog(QStringLiteral("Power-off refused: %1; the UPS was not told to switch off")
                     .arg(result.error),
                 Priority::Err);
        emit watchingResumed();
        emit powerOffRefused(result.error);
    } else if (changed) {
        // The same answer again says nothing new; another reason is worth a line.
        WriteLog(QStringLiteral("Power-off refused again: %1; the UPS was not told to switch off")
                     .arg(result.error),
                 Priority::Err);
    }
    if (!mainsFailed)
        callOff();
    emit finished(false, result.error);
}

void ShutdownSequence::sleepAnswered(const PowerOff::Result &result)
{
    if (!m_waitingForPowerOff || !m_sleeping)
        return;
    m_waitingForPowerOff = false;
    if (result.ok) {
        m_sleptThisOutage = true;
        setPhase(ShutdownPhase::SleepRequested);
        WriteLog(QStringLiteral("The %1 was accepted: the UPS is told to switch off")
                     .arg(shutdownActionKey(m_action)),
                 Priority::Notice);
        // Past the answer, as for the power-off: a refused sleep must leave the UPS on. Sent now,
        // the UPS's delay has to cover the writing of the image; the hook sends it later.
        if (!m_sleepArranged &&
            !m_ups.send(UpsCommand::switchOff(module1().Settings[SettingsRecord::UpsOffDelay])))
            WriteLog(QStringLiteral("UPS switch-off command not sent: the UPS port is closed"),
                     Priority::Err);
        emit finished(true, QString());
        return;
    }
    m_sleeping = false;
    if (m_switchOff && m_sleepArranged)
        m_switchOff->sleepOver();
    m_sleepArranged = false;
    WriteLog(QStringLiteral("The %1 was refused (%2): the computer is powered off instead")
                 .arg(shutdownActionKey(m_action), result.error),
             Priority::Err);
    // The session does not survive a power-off: its applications are closed as for any.
    m_waitingForCloser = true;
    m_closer.start();
}

void ShutdownSequence::awoken()
{
    if (m_phase != ShutdownPhase::SleepRequested)
        return;
    if (m_switchOff && m_sleepArranged)
        m_switchOff->sleepOver();
    m_sleepArranged = false;
    m_sleeping = false;
    setPhase(ShutdownPhase::Idle);
    WriteLog(QStringLiteral("Awake after the %1: mains back calls the shutdown off, a battery "
                            "with no time left powers the computer off")
                 .arg(shutdownActionKey(m_action)),
             Priority::Notice);
    emit watchingResumed();
}

void ShutdownSequence::powerUpdated(const PowerFlags &flags)
{
    if (m_sleptThisOutage && !flags.mainsFailed && !shutdownBegun(m_phase)) {
        m_sleptThisOutage = false;
        WriteLog(QStringLiteral("Mains is normal after the %1: the shutdown is called off, and "
                                "the UPS is watched as before")
                     .arg(shutdownActionKey(m_action)),
                 Priority::Notice);
        // The network clients' FSD and the notices' shutdown end as after a refusal.
        emit calledOff();
    }
    // A request out is answered first: an accepted one still ends in the power-off.
    if (m_phase != ShutdownPhase::Refused || m_waitingForPowerOff || flags.mainsFailed)
        return;
    callOff();
}

void ShutdownSequence::callOff()
{
    m_retry.stop();
    m_refusal.clear();
    setPhase(ShutdownPhase::Idle);
    WriteLog(QStringLiteral("Mains is normal: the refused power-off is not asked for again, and "
                            "the UPS is watched as before"),
             Priority::Notice);
    emit calledOff();
}

QString ShutdownSequence::powerOffRefusedText(int16_t languageOffset, const QString &why)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(RetryInterval).count();
    if (languageOffset == 0)
        return QStringLiteral("The computer could not be switched off: %1\n"
                              "The UPS was not told to switch off. The power-off is asked for "
                              "again every %2 s while mains is failed. Save your work and shut "
                              "the computer down yourself before the battery runs out.")
            .arg(why, QString::number(seconds));
    return QStringLiteral("无法关闭计算机：%1\n"
                          "UPS未收到关闭命令。市电中断期间，每%2秒再次请求关机。请保存工作，并在"
                          "电池耗尽前自行关闭计算机。")
        .arg(why, QString::number(seconds));
}

QString ShutdownSequence::calledOffText(int16_t languageOffset)
{
    if (languageOffset == 0)
        return QStringLiteral("Mains is normal again: the computer is not switched off, and the "
                              "UPS is watched as before.");
    return QStringLiteral("市电已恢复：不再关闭计算机，继续监视UPS。");
}
