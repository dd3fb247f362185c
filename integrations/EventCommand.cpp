/*
 * Reads the [Events] section into a Config and runs its program for the events the filter lets
 * through. run() queues an event and startNext() takes the oldest one when no process exists. The
 * process's signals lead to processEnded(), which logs a failure, lets the process go and calls
 * startNext() again, so the queue empties itself. A set m_process marks a run in progress;
 * m_running, m_errors and m_killedAtLimit belong to that run and are renewed at each start.
 */
#include "integrations/EventCommand.h"

#include "integrations/EventsLog.h"
#include "platform/PlatformFile.h"
#include "records/EventLog.h"
#include "upslink/NumberText.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

// Enough of a failing command's complaint for the log line.
constexpr qsizetype kErrorsKept = 300;

void setOrRemove(QProcessEnvironment &env, const QString &name, const QString &value)
{
    // A variable the monitor's own environment had must not pass for the event's.
    if (value.isEmpty())
        env.remove(name);
    else
        env.insert(name, value);
}

// Changes the separators to the platform's own for the log; no quotation marks are added.
QString quoted(const QString &program)
{
    return QDir::toNativeSeparators(program);
}

} // namespace

// Does not fail: what cannot be used is gathered in `problem`, and the other settings still count.
EventCommand::Config EventCommand::Config::from(const PlatformFile &file)
{
    const PlatformSection section = file.section(QStringLiteral("Events"));
    Config config;
    config.program = section.path(QStringLiteral("Command"));
    QStringList problems;
    config.filter = EventFilter::read(section.value(QStringLiteral("On")), &problems);
    const QString limit = section.value(QStringLiteral("TimeLimit"));
    if (!limit.isEmpty()) {
        bool ok = false;
        const int seconds = limit.toInt(&ok);
        // 1 and 3600 are accepted; 0, 3601 or a word keep the default of 30 s and add a problem.
        if (ok && seconds > 0 && seconds <= 3600)
            config.timeLimit = std::chrono::seconds(seconds);
        else
            problems.append(QStringLiteral("TimeLimit=%1 is not 1 to 3600 seconds: %2 s it is")
                                .arg(limit)
                                .arg(DefaultTimeLimit.count()));
    }
    // Only noted: the command stays enabled, and a run that cannot start is logged as a failure
    // then.
    if (config.enabled() && !QFileInfo(config.program).isExecutable())
        problems.append(
            QStringLiteral("Command=%1 is not an executable file").arg(quoted(config.program)));
    if (!problems.isEmpty())
        config.problem =
            QStringLiteral("[Events] in %1: %2")
                .arg(QDir::toNativeSeparators(section.file()), problems.join(QLatin1String("; ")));
    return config;
}

EventCommand::EventCommand(Config config, const Clock &clock, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_failures(clock)
{
    // One timeout for each start; startNext() arms the timer again for the next run.
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        if (!m_process)
            return;
        qCDebug(lcEvents) << "event command at its time limit, killed";
        // The end comes through finished(), which then tells it.
        m_killedAtLimit = true;
        m_process->kill();
    });
}

EventCommand::~EventCommand()
{
    // Written directly, not through m_failures, which might hold the line back with no later line
    // to tell it.
    if (!m_waiting.isEmpty())
        WriteLog(QStringLiteral("Event command %1 not run for %2 event(s): the program ends")
                     .arg(quoted(m_config.program))
                     .arg(m_waiting.size()),
                 Priority::Warning);
    if (!m_process)
        return;
    // Otherwise finished(), arriving during the wait below, would reach processEnded() and start
    // the next waiting event while this object is being destroyed.
    m_process->disconnect(this);
    // The run ends, often with the machine: the shutdown's mail may still be on its way, so it
    // gets a few seconds more within its limit before it is killed.
    const int grace = int(std::min<qint64>(m_limit.remainingTime(), EndGrace.count()));
    // With a 30 s limit, a run 10 s old gets the full 5 s and one 28 s old gets 2 s; with nothing
    // left it is killed at once.
    if (grace > 0 && m_process->waitForFinished(grace))
        return;
    m_process->kill();
    // Gives the kill up to a second to take effect before the process object goes.
    m_process->waitForFinished(1000);
}

// Values put in with insert() are set even when empty; those an event may lack go through
// setOrRemove(), so the command can test whether they exist.
QProcessEnvironment EventCommand::environmentOf(const MonitorEvent &event, QProcessEnvironment env)
{
    env.insert(QStringLiteral("NOTIFYTYPE"), event.notifyType());
    setOrRemove(env, QStringLiteral("UPSNAME"), event.upsName);
    env.insert(QStringLiteral("KESTREL_EVENT"), event.name());
    env.insert(QStringLiteral("KESTREL_TITLE"), event.title);
    env.insert(QStringLiteral("KESTREL_MESSAGE"), event.message);
    // A local time is written without its offset in ISO form; converted to a fixed offset it ends
    // in one, as in 12:00:00+02:00.
    env.insert(QStringLiteral("KESTREL_TIME"),
               event.at.toOffsetFromUtc(event.at.offsetFromUtc()).toString(Qt::ISODate));
    // The index ties each reading to its name; a reading without a value removes its variable.
    for (std::size_t i = 0; i < event.readings.size(); ++i)
        setOrRemove(env, QStringLiteral("KESTREL_") + MonitorEvent::readingName(i).toUpper(),
                    event.readings[i] ? NumberText::text(*event.readings[i]) : QString());
    setOrRemove(env, QStringLiteral("KESTREL_TIME_LEFT"),
                event.secondsLeft ? QString::number(*event.secondsLeft) : QString());
    setOrRemove(env, QStringLiteral("KESTREL_REFUSAL"), event.refusal);
    // The event's testResult field means something for a self-test's result only, so other kinds
    // must not show it.
    setOrRemove(env, QStringLiteral("KESTREL_SELFTEST_RESULT"),
                event.kind == MonitorEvent::Kind::SelfTestResult
                    ? MonitorEvent::testResultName(event.testResult)
                    : QString());
    setOrRemove(env, QStringLiteral("KESTREL_SCHEDULED_AT"),
                event.scheduledAt.isValid() ? event.scheduledAt.toString(Qt::ISODate) : QString());
    setOrRemove(env, QStringLiteral("KESTREL_STAGE"), event.stage);
    return env;
}

void EventCommand::run(const MonitorEvent &event)
{
    if (!m_config.enabled() || !m_config.filter.contains(event.kind))
        return;
    // The running event is no longer in the list, so 64 can wait beside it. m_dropped counts over
    // the object's whole life, and as the log line may be held back, the next one written still
    // gives the full total.
    if (m_waiting.size() >= MaxWaiting) {
        m_waiting.removeFirst();
        ++m_dropped;
        m_failures.failed(QStringLiteral("Event command %1 is too slow: %2 event(s) dropped "
                                         "unrun while it ran")
                              .arg(quoted(m_config.program))
                              .arg(m_dropped));
    }
    m_waiting.append(event);
    // Does nothing while a run is going on; processEnded() then takes the event up.
    startNext();
}

void EventCommand::startNext()
{
    if (m_process || m_waiting.isEmpty())
        return;
    m_running = m_waiting.takeFirst();
    m_killedAtLimit = false;
    m_errors.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(m_config.program);
    m_process->setArguments({m_running.message});
    m_process->setProcessEnvironment(
        environmentOf(m_running, QProcessEnvironment::systemEnvironment()));
    // A command that reads its input gets the end of file instead of waiting for ever, and its
    // output needs no reading here.
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setStandardOutputFile(QProcess::nullDevice());
    connect(m_process.get(), &QProcess::readyReadStandardError, this, [this] {
        // Everything is read, even past the limit, so that unread output does not pile up; with
        // 280 bytes kept, only 20 more are added.
        const QByteArray more = m_process->readAllStandardError();
        if (m_errors.size() < kErrorsKept)
            m_errors += more.left(kErrorsKept - m_errors.size());
    });
    connect(m_process.get(), &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) {
                // Tested first: a killed process can report CrashExit too and would then be logged
                // as ended by a signal.
                if (m_killedAtLimit)
                    processEnded(-1, QStringLiteral("still running at its time limit of %1 s, "
                                                    "killed")
                                         .arg(double(m_config.timeLimit.count()) / 1000.0));
                else if (status == QProcess::CrashExit)
                    processEnded(-1, QStringLiteral("ended by a signal"));
                else if (exitCode != 0)
                    processEnded(exitCode, QStringLiteral("exit code %1").arg(exitCode));
                else
                    processEnded(0, QString());
            });
    // A program that never started sends no finished(), so this is the only way such a run ends
    // and the queue moves on.
    connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A crash or a kill ends in finished() too.
        if (error == QProcess::FailedToStart)
            processEnded(-1, QStringLiteral("cannot be started: %1").arg(m_process->errorString()));
    });
    qCDebug(lcEvents) << "event command for" << m_running.name();
    // Armed before start(), which may report a failure before it returns: processEnded() then
    // stops this timer, whereas arming it afterwards would leave it running for a run already
    // over.
    m_limit.start(m_config.timeLimit);
    m_process->start();
}

void EventCommand::processEnded(int exitCode, const QString &failure)
{
    // Stopped first, so that this run's limit cannot kill the next one.
    m_limit.stop();
    const MonitorEvent::Kind kind = m_running.kind;
    if (!failure.isEmpty()) {
        QString line = QStringLiteral("Event command %1 for %2 failed: %3")
                           .arg(quoted(m_config.program), m_running.name(), failure);
        // Line breaks and runs of spaces become single spaces, which keeps the complaint on one
        // log line.
        const QString said = QString::fromLocal8Bit(m_errors).simplified();
        if (!said.isEmpty())
            line += QStringLiteral(" (it said: %1)").arg(said);
        m_failures.failed(line);
    }
    // Deleted later: this runs inside one of the process's own signals.
    m_process->disconnect(this);
    // release() empties m_process before ended() is emitted, so busy() is already false for its
    // receivers and startNext() finds the place free.
    m_process.release()->deleteLater();
    emit ended(kind, exitCode);
    startNext();
}
