#include "power/ShutdownSequence.h"

#include "common/MessageBoxes.h"
#include "common/Module1.h"
#include "common/StringTable.h"
#include "power/PowerLog.h"
#include "records/DateRecord.h"
#include "records/EventLog.h"
#include "upslink/UpsCommandSink.h"

ShutdownSequence::ShutdownSequence(UpsCommandSink &ups, CloserRunner &closer, PowerOff &powerOff,
                                   QObject *parent)
    : QObject(parent), m_ups(ups), m_closer(closer), m_powerOff(powerOff)
{
    connect(&m_closer, &CloserRunner::ended, this, &ShutdownSequence::closerEnded);
    connect(&m_powerOff, &PowerOff::powerOffAnswered, this, &ShutdownSequence::powerOffAnswered);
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
    // A countdown, the menu and the schedule can all ask; only the first one shuts down.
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

    m_waitingForCloser = true;
    // May report at once (a closer that cannot start); closerEnded then goes on from here.
    m_closer.start();
}

void ShutdownSequence::sendSwitchOff()
{
    const UpsCommand command =
        UpsCommand::switchOff(module1().Settings[SettingsRecord::UpsOffDelay]);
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

    if (m_gate)
        m_gate->whenClear([this] { powerOffNow(); });
    else
        powerOffNow();
}

void ShutdownSequence::powerOffNow()
{
    // Asked once, however often a gate clears.
    if (m_waitingForPowerOff || m_phase != ShutdownPhase::Begun)
        return;
    m_waitingForPowerOff = true;
    // The shutdown privilege needs no enabling here: whether this user may power off is the
    // login manager's (or the configured command's) decision, made by the request itself. The
    // answer may come during the call; the event loop runs meanwhile, the phase still Begun.
    m_powerOff.requestPowerOff();
}

void ShutdownSequence::powerOffAnswered(const PowerOff::Result &result)
{
    if (!m_waitingForPowerOff)
        return;
    m_waitingForPowerOff = false;
    if (!result.ok) {
        setPhase(ShutdownPhase::Refused);
        WriteLog(QStringLiteral("Power-off refused: %1; the UPS was not told to switch off")
                     .arg(result.error),
                 Priority::Warning);
        emit powerOffRefused(result.error);
        emit finished(false, result.error);
        return;
    }
    setPhase(ShutdownPhase::PowerOffRequested);
    // At once, before the system's own shutdown ends this program: the UPS's delay now
    // only has to cover the system's last steps.
    sendSwitchOff();
    emit finished(true, QString());
}

QString ShutdownSequence::powerOffRefusedText(int16_t languageOffset, const QString &why)
{
    if (languageOffset == 0)
        return QStringLiteral("The computer could not be switched off: %1\n"
                              "The UPS was not told to switch off. Save your work and shut the "
                              "computer down yourself before the battery runs out.")
            .arg(why);
    return QStringLiteral("无法关闭计算机：%1\n"
                          "UPS未收到关闭命令。请保存工作，并在电池耗尽前自行关闭计算机。")
        .arg(why);
}
