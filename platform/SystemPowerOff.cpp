/*
 * Carries out power-off and sleep requests and reports the outcome through the PowerOff signals. A
 * configured command takes over the power-off and its check; without one both go to logind, as the
 * sleeps do in either case. A started command can end by finishing, by failing to start or by
 * reaching its time limit, and these paths meet in commandAnswered, which passes on only the
 * first. The logind client is held by reference, so it must live as long as requests are made
 * here.
 */
#include "platform/SystemPowerOff.h"

#include "platform/PlatformConfig.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

SystemPowerOff::SystemPowerOff(const PlatformConfig &config, LogindClient &logind,
                               std::chrono::milliseconds commandLimit, QObject *parent)
    : PowerOff(parent), m_commandLine(config.shutdownCommand()),
      m_argv(config.shutdownCommandArgv()), m_logind(logind)
{
    // Connected once for the object's life, not per request, so an answer is passed on whoever
    // asked the client for it.
    connect(&m_logind, &LogindClient::powerOffAnswered, this, [this](const LogindClient::Reply &r) {
        if (r.ok)
            emit powerOffAnswered({true, {}});
        else
            emit powerOffAnswered({false, QStringLiteral("logind: %1").arg(r.error)});
    });
    connect(&m_logind, &LogindClient::canPowerOffAnswered, this,
            [this](const LogindClient::Reply &reply) {
                emit availabilityFound(fromLogind(ShutdownAction::PowerOff, reply));
            });
    // The action comes with the answer because the message names its method: a refused Hibernate
    // reads "logind Hibernate: " and the reason.
    connect(&m_logind, &LogindClient::sleepAnswered, this,
            [this](ShutdownAction action, const LogindClient::Reply &r) {
                if (r.ok)
                    emit sleepAnswered({true, {}});
                else
                    emit sleepAnswered(
                        {false, QStringLiteral("logind %1: %2")
                                    .arg(QLatin1String(logindMethod(action)), r.error)});
            });
    connect(&m_logind, &LogindClient::canSleepAnswered, this,
            [this](ShutdownAction action, const LogindClient::Reply &reply) {
                emit sleepAvailabilityFound(action, fromLogind(action, reply));
            });
    m_commandLimit.setSingleShot(true);
    m_commandLimit.setInterval(commandLimit);
    // Slow but not refused: the power-off may well be under way.
    connect(&m_commandLimit, &QTimer::timeout, this, [this] { commandAnswered({true, {}}); });
}

SystemPowerOff::~SystemPowerOff()
{
    // Destroying a running QProcess kills it, and this one may be turning the computer off.
    if (m_command && m_command->state() != QProcess::NotRunning) {
        m_command->disconnect(this);
        // Without a parent the process escapes the deletion of this object's children; it then
        // deletes itself when the command ends. The disconnect keeps that late end from reaching
        // this object.
        m_command->setParent(nullptr);
        connect(m_command, &QProcess::finished, m_command, &QObject::deleteLater);
    }
}

void SystemPowerOff::requestPowerOff()
{
    // The command line is tested, not m_argv: a command that cannot be split has no words, yet it
    // must be reported as a problem rather than quietly replaced by logind.
    if (!m_commandLine.isEmpty())
        runCommand();
    else
        m_logind.powerOff(false);
}

void SystemPowerOff::checkAvailability()
{
    // With a command the answer is emitted during this call, so the receiver must be connected
    // beforehand.
    if (m_commandLine.isEmpty())
        m_logind.canPowerOff();
    else
        emit availabilityFound(checkCommand());
}

// Fills either path or problem, not both. The check and the run share it, so they judge the
// command by the same rules.
SystemPowerOff::Program SystemPowerOff::resolveProgram() const
{
    if (m_argv.isEmpty())
        return {{},
                QStringLiteral("the [Shutdown] Command of platform.ini cannot be split into words "
                               "(an unclosed quote or a trailing backslash)")};
    const QString &program = m_argv.first();
    QString path = program;
    // A bare name is looked up in PATH; one with a slash is taken as a path, relative to the
    // working directory if it does not start with one.
    if (!program.contains(QLatin1Char('/'))) {
        path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return {{}, QStringLiteral("%1 is not found in PATH").arg(program)};
    }
    const QFileInfo info(path);
    if (!info.exists())
        return {{}, QStringLiteral("%1 does not exist").arg(path)};
    // Folders usually carry the execute permission too, so isExecutable alone would accept them.
    if (info.isDir() || !info.isExecutable())
        return {{}, QStringLiteral("%1 is not executable").arg(path)};
    return {info.absoluteFilePath(), {}};
}

// Nothing is run here: allowed means that the program could be started, not that it would turn the
// computer off.
PowerOff::Availability SystemPowerOff::checkCommand() const
{
    const QString path = QStringLiteral("the [Shutdown] Command %1").arg(m_commandLine);
    const Program program = resolveProgram();
    if (!program.problem.isEmpty())
        return {false, path, program.problem};
    return {true, path, QStringLiteral("%1 exists and is executable").arg(program.path)};
}

PowerOff::Availability SystemPowerOff::fromLogind(ShutdownAction action,
                                                  const LogindClient::Reply &reply)
{
    const QLatin1String method(logindMethod(action));
    const QLatin1String can(logindCanMethod(action));
    const QString path = QStringLiteral("logind %1 on the system bus").arg(method);
    const QString verb = action == ShutdownAction::PowerOff ? QStringLiteral("power off")
                                                            : QStringLiteral("sleep that way");
    // Starts as a refusal, and the "yes" branch alone lifts it. The other known answers append
    // their meaning: "na" for Hibernate starts as "CanHibernate: na" and gains the note on swap
    // space and the kernel.
    Availability found{false, path, QStringLiteral("%1: %2").arg(can, reply.value)};
    if (!reply.ok)
        found.detail = QStringLiteral("%1 failed: %2").arg(can, reply.error);
    else if (reply.value == QLatin1String("yes"))
        found.allowed = true;
    else if (reply.value == QLatin1String("challenge"))
        // Asked for without interaction, so nobody could answer the prompt.
        found.detail += QStringLiteral(" (the system would ask for a password, which an "
                                       "unattended %1 cannot give)")
                            .arg(action == ShutdownAction::PowerOff ? QStringLiteral("power-off")
                                                                    : shutdownActionKey(action));
    else if (reply.value == QLatin1String("no"))
        found.detail += QStringLiteral(" (this user may not %1)").arg(verb);
    else if (reply.value == QLatin1String("na"))
        found.detail += action == ShutdownAction::PowerOff
                            ? QStringLiteral(" (power-off is not available here)")
                            : QStringLiteral(" (not available here: no swap space big enough "
                                             "for the image, or the kernel does not support it)");
    else
        found.detail += QStringLiteral(" (an answer this program does not know)");
    return found;
}

void SystemPowerOff::requestSleep(ShutdownAction action)
{
    m_logind.sleep(action, false);
}

void SystemPowerOff::checkSleep(ShutdownAction action)
{
    m_logind.canSleep(action);
}

void SystemPowerOff::runCommand()
{
    // Asked once per run: a command still running (past its limit, say) is not run again.
    if (m_command && m_command->state() != QProcess::NotRunning)
        return;
    // Resolved again at each request, since the program may have been removed or replaced after an
    // earlier check.
    const Program program = resolveProgram();
    if (!program.problem.isEmpty()) {
        emit powerOffAnswered({false, program.problem});
        return;
    }
    // The previous process, ended by now, is freed here and not when it finishes, because the
    // handlers of its signals still read from it. On the first run the pointer is null and delete
    // does nothing.
    delete m_command;
    m_command = new QProcess(this);
    m_command->setProgram(program.path);
    // The words after the program are handed over as they are; with no shell between, a * or $ in
    // them is not expanded.
    m_command->setArguments(m_argv.mid(1));
    // A command that reads its input meets the end of file at once instead of waiting for someone
    // to type.
    m_command->setStandardInputFile(QProcess::nullDevice());
    // The command's output goes to this program's own output and error streams, so none of it
    // piles up unread in the QProcess.
    m_command->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(m_command, &QProcess::finished, this, &SystemPowerOff::commandFinished);
    connect(m_command, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A crash still ends with finished.
        if (error == QProcess::FailedToStart)
            commandAnswered({false, QStringLiteral("%1 cannot be started: %2")
                                        .arg(m_command->program(), m_command->errorString())});
    });
    // The flag is cleared and the limit started before the process, because a failure to start may
    // be reported from within start(); done afterwards, they would undo that answer and let the
    // limit report success.
    m_commandAnswered = false;
    m_commandLimit.start();
    m_command->start();
}

void SystemPowerOff::commandFinished()
{
    const QString &path = m_command->program();
    // Looked at before the exit code, which means something only after a normal exit.
    if (m_command->exitStatus() != QProcess::NormalExit)
        commandAnswered({false, QStringLiteral("%1 crashed").arg(path)});
    else if (m_command->exitCode() != 0)
        commandAnswered(
            {false, QStringLiteral("%1 exited with code %2").arg(path).arg(m_command->exitCode())});
    else
        commandAnswered({true, {}});
}

// With the default limit, a command that exits with code 1 after 12 s was already answered as a
// success at 10 s, and its code is dropped.
void SystemPowerOff::commandAnswered(const Result &result)
{
    // Past its limit the command's own end no longer matters to anyone.
    if (m_commandAnswered)
        return;
    m_commandAnswered = true;
    m_commandLimit.stop();
    emit powerOffAnswered(result);
}
