/*
 * Turns the computer off by one of two routes, chosen by whether a shutdown command is configured:
 * running that command, or asking logind. powerOff() acts while check() only asks, and both branch
 * on the same test, so the answer describes the route that would be taken. On the command route
 * both go through resolveProgram(), which keeps their grounds for refusal alike. A command that
 * outlasts the time limit is kept in m_stillRunning, and the destructor lets it run on.
 */
#include "platform/SystemPowerOff.h"

#include "platform/LogindClient.h"
#include "platform/PlatformConfig.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

SystemPowerOff::SystemPowerOff(const PlatformConfig &config, LogindClient &logind,
                               std::chrono::milliseconds commandLimit)
    : m_commandLine(config.shutdownCommand()), m_argv(config.shutdownCommandArgv()),
      m_logind(logind), m_commandLimit(commandLimit)
{
}

SystemPowerOff::~SystemPowerOff()
{
    // Destroying a running QProcess kills it, and this one may be turning the computer off.
    if (m_stillRunning && m_stillRunning->state() != QProcess::NotRunning) {
        // From here the process object owns itself and is deleted once it reports its end. That
        // takes a running event loop; without one the object stays allocated, and the command
        // still goes on.
        QProcess *process = m_stillRunning.release();
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
}

PowerOff::Result SystemPowerOff::powerOff()
{
    // The raw text decides, not the split words: a command with broken quoting ends in an error
    // instead of falling through to logind.
    if (!m_commandLine.isEmpty())
        return runCommand();
    const LogindClient::Reply reply = m_logind.powerOff(false);
    if (!reply.ok)
        return {false, QStringLiteral("logind: %1").arg(reply.error)};
    return {true, {}};
}

PowerOff::Availability SystemPowerOff::check()
{
    return m_commandLine.isEmpty() ? checkLogind() : checkCommand();
}

SystemPowerOff::Program SystemPowerOff::resolveProgram() const
{
    if (m_argv.isEmpty())
        return {{},
                QStringLiteral("the [Shutdown] Command of platform.ini cannot be split into words "
                               "(an unclosed quote or a trailing backslash)")};
    const QString &program = m_argv.first();
    QString path = program;
    // Just a bare name is searched for in PATH: "off" is looked up there, while "./off" is taken
    // from the current folder.
    if (!program.contains(QLatin1Char('/'))) {
        path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return {{}, QStringLiteral("%1 is not found in PATH").arg(program)};
    }
    const QFileInfo info(path);
    if (!info.exists())
        return {{}, QStringLiteral("%1 does not exist").arg(path)};
    // Folders usually carry the execute permission too, so that test alone would let one through.
    if (info.isDir() || !info.isExecutable())
        return {{}, QStringLiteral("%1 is not executable").arg(path)};
    return {info.absoluteFilePath(), {}};
}

PowerOff::Availability SystemPowerOff::checkCommand() const
{
    const QString path = QStringLiteral("the [Shutdown] Command %1").arg(m_commandLine);
    const Program program = resolveProgram();
    if (!program.problem.isEmpty())
        return {false, path, program.problem};
    return {true, path, QStringLiteral("%1 exists and is executable").arg(program.path)};
}

PowerOff::Availability SystemPowerOff::checkLogind()
{
    const QString path = QStringLiteral("logind PowerOff on the system bus");
    const LogindClient::Reply reply = m_logind.canPowerOff();
    if (!reply.ok)
        return {false, path, QStringLiteral("CanPowerOff failed: %1").arg(reply.error)};
    const QString answer = QStringLiteral("CanPowerOff: %1").arg(reply.value);
    if (reply.value == QLatin1String("yes"))
        return {true, path, answer};
    if (reply.value == QLatin1String("challenge"))
        // The power-off is asked for without interaction, so nobody could answer the prompt.
        return {false, path,
                answer + QStringLiteral(" (the system would ask for a password, which an "
                                        "unattended power-off cannot give)")};
    if (reply.value == QLatin1String("no"))
        return {false, path, answer + QStringLiteral(" (this user may not power off)")};
    if (reply.value == QLatin1String("na"))
        return {false, path, answer + QStringLiteral(" (power-off is not available here)")};
    // An unknown answer counts as a refusal, so nothing but an exact "yes" allows the power-off.
    return {false, path, answer + QStringLiteral(" (an answer this program does not know)")};
}

PowerOff::Result SystemPowerOff::runCommand()
{
    const Program program = resolveProgram();
    if (!program.problem.isEmpty())
        return {false, program.problem};

    auto process = std::make_unique<QProcess>();
    process->setProgram(program.path);
    // The first word is the program itself: "off -h now" passes "-h" and "now", with no shell to
    // expand them.
    process->setArguments(m_argv.mid(1));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted())
        return {
            false,
            QStringLiteral("%1 cannot be started: %2").arg(program.path, process->errorString())};
    // Blocks the calling thread for up to the limit; a negative limit would wait until the command
    // ends.
    if (!process->waitForFinished(int(m_commandLimit.count()))) {
        // Slow but not refused: the power-off may well be under way.
        m_stillRunning = std::move(process);
        return {true, {}};
    }
    if (process->exitStatus() != QProcess::NormalExit)
        return {false, QStringLiteral("%1 crashed").arg(program.path)};
    // The exit code means something only after a normal exit, so the crash test has to come first.
    if (process->exitCode() != 0)
        return {
            false,
            QStringLiteral("%1 exited with code %2").arg(program.path).arg(process->exitCode())};
    return {true, {}};
}
