/*
 * Runs a folder's executables one at a time from the event loop, logging their output and bounding
 * their time. Each start lists the folder anew; after that, a stage's end or failed start moves
 * m_next on and brings runNext round again, until none is left and finished() goes out. m_process,
 * m_group and m_next describe the current stage together, so its last output must be read and
 * logged before they move on. Of the two single-shot timers, the first sends SIGTERM and arms the
 * second, which sends SIGKILL.
 */
#include "power/StopStages.h"

#include "power/PowerLog.h"
#include "records/EventLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {

// How far into a stage the limit line is looked for.
constexpr int kHeaderLines = 10;

bool leftOut(const QString &name)
{
    return name.startsWith(u'.') || name.endsWith(u'~') || name.contains(QLatin1String(".dpkg-")) ||
           name.contains(QLatin1String(".ucf-")) || name.endsWith(QLatin1String(".example"));
}

} // namespace

StopStages::StopStages(QString folder, QObject *parent)
    : QObject(parent), m_folder(std::move(folder))
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, &StopStages::limitReached);
    m_kill.setSingleShot(true);
    m_kill.setInterval(KillGrace);
    connect(&m_kill, &QTimer::timeout, this, [this] { signalGroup(SIGKILL); });
}

StopStages::~StopStages()
{
    // Disconnected first, or a finished signal raised during the wait would reach stageEnded and
    // start the next stage from an object being destroyed. The wait of at most a second lets the
    // killed process be reaped.
    if (m_process) {
        m_process->disconnect(this);
        signalGroup(SIGKILL);
        m_process->waitForFinished(1000);
    }
}

QList<StopStages::Stage> StopStages::find(const QString &folder, QStringList *ignored)
{
    QList<Stage> stages;
    // QDir takes an empty path for the current directory, so without this check the executables
    // lying there would be run.
    if (folder.isEmpty())
        return stages;
    QDir dir(folder);
    // Byte order of the names, as run-parts and systemd order theirs: "10-vms" before "20-nfs".
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    for (const QString &name : names) {
        if (leftOut(name))
            continue;
        const QFileInfo info(dir.filePath(name));
        if (!info.isFile())
            continue;
        if (!info.isExecutable()) {
            if (ignored)
                ignored->append(name);
            continue;
        }
        stages.append({info.filePath(), name, limitOf(info.filePath())});
    }
    return stages;
}

std::chrono::seconds StopStages::limitOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return DefaultLimit;
    static const QRegularExpression limitLine(
        QStringLiteral("^#\\s*timeout\\s*=\\s*(\\d{1,5})\\s*$"));
    for (int i = 0; i < kHeaderLines && !file.atEnd(); ++i) {
        const QString line = QString::fromUtf8(file.readLine(1024)).trimmed();
        const QRegularExpressionMatch match = limitLine.match(line);
        // Five digits at most keep toInt from overflowing and the limit at 99999 s or less. "#
        // timeout = 90" gives 90 s; "# timeout=0" is passed over and the search goes on, so no
        // stage gets a limit of zero.
        if (match.hasMatch() && match.captured(1).toInt() > 0)
            return std::chrono::seconds(match.captured(1).toInt());
    }
    return DefaultLimit;
}

void StopStages::start()
{
    if (m_running)
        return;
    QStringList ignored;
    m_stages = find(m_folder, &ignored);
    for (const QString &name : ignored)
        WriteLog(QStringLiteral("Stop stage %1 in %2 is not executable: left out")
                     .arg(name, QDir::toNativeSeparators(m_folder)),
                 Priority::Warning);
    m_next = 0;
    // Set before runNext, which clears it again within this call when there are no stages;
    // finished() is then emitted before start returns.
    m_running = true;
    runNext();
}

void StopStages::runNext()
{
    if (m_next >= m_stages.size()) {
        m_running = false;
        emit finished();
        return;
    }
    const Stage &stage = m_stages.at(m_next);
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(stage.path);
    m_process->setWorkingDirectory(m_folder);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // A group of its own, so that its limit ends what it started too (virsh, a wait).
    m_process->setChildProcessModifier([] { ::setpgid(0, 0); });
    m_timedOut = false;
    m_partial.clear();
    m_cutting = false;
    m_lines = 0;
    connect(m_process.get(), &QProcess::readyReadStandardOutput, this,
            [this] { readOutput(false); });
    connect(m_process.get(), &QProcess::finished, this,
            [this](int code, QProcess::ExitStatus status) {
                stageEnded(code, status == QProcess::CrashExit);
            });
    connect(m_process.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // Other errors, such as a crash, are followed by finished and dealt with in stageEnded. A
        // failed start brings no finished signal, so the move to the next stage is made here.
        if (e != QProcess::FailedToStart)
            return;
        const Stage &s = m_stages.at(m_next);
        WriteLog(
            QStringLiteral("Stop stage %1 not started: %2").arg(s.name, m_process->errorString()),
            Priority::Err);
        m_limit.stop();
        // Deleted from the event loop: this runs inside the process's own signal.
        m_process.release()->deleteLater();
        m_group = 0;
        ++m_next;
        // Queued, as the failure can be reported from inside the start() call in runNext. Run
        // directly, the next stage would already sit in m_process when that call returned, and the
        // outer runNext would restart m_limit with the failed stage's limit.
        QMetaObject::invokeMethod(this, &StopStages::runNext, Qt::QueuedConnection);
    });
    WriteLog(QStringLiteral("Stop stage %1 started (limit %2 s)")
                 .arg(stage.name)
                 .arg(stage.limit.count()));
    m_started.start();
    const std::chrono::seconds limit = stage.limit;
    m_process->start();
    if (!m_process)
        return; // it did not start, and the next one is on its way
    m_group = m_process->processId();
    m_limit.start(limit);
}

void StopStages::readOutput(bool flush)
{
    if (!m_process)
        return;
    m_partial += m_process->readAllStandardOutput();
    qsizetype end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        // Say 350 letters come without a newline: they are logged cut to 300 and m_cutting is set.
        // If "abc\ndef\n" follows, "abc" is the tail of that line and is dropped, m_cutting is
        // cleared and "def" is logged.
        if (!m_cutting)
            logLine(m_partial.left(end));
        m_cutting = false;
        m_partial.remove(0, end + 1);
    }
    // A line that never ends is logged once, cut, and the rest of it dropped up to its end.
    if (m_partial.size() > MaxLineLength && !m_cutting) {
        logLine(m_partial);
        m_cutting = true;
    }
    if (m_cutting)
        m_partial.clear();
    if (flush && !m_partial.isEmpty()) {
        logLine(m_partial);
        m_partial.clear();
    }
}

void StopStages::logLine(const QByteArray &line)
{
    // Counted past the maximum too, so that stageEnded can tell what was dropped: 105 lines give
    // "5 more lines not logged".
    ++m_lines;
    if (m_lines > MaxLoggedLines)
        return;
    QString text = QString::fromUtf8(line);
    // The log is text for a reader: a stage's control bytes (NUL, terminal escapes) are blanks.
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    text = text.trimmed();
    if (text.size() > MaxLineLength)
        text = text.left(MaxLineLength) + QStringLiteral("...");
    WriteLog(QStringLiteral("Stop stage %1: %2").arg(m_stages.at(m_next).name, text));
}

void StopStages::stageEnded(int exitCode, bool crashed)
{
    m_limit.stop();
    m_kill.stop();
    // Done while m_process and m_next still belong to this stage: the rest of the output is read
    // from the one, and logLine finds the stage's name by the other. The flush logs a last line
    // that has no newline.
    readOutput(true);
    const Stage &stage = m_stages.at(m_next);
    const qint64 seconds = m_started.elapsed() / 1000;
    if (m_lines > MaxLoggedLines)
        WriteLog(QStringLiteral("Stop stage %1: %2 more lines not logged")
                     .arg(stage.name)
                     .arg(m_lines - MaxLoggedLines));
    // Tested first, so a stage that answers SIGTERM with exit code 0, or dies of it, is reported
    // as stopped at its limit.
    if (m_timedOut)
        WriteLog(QStringLiteral("Stop stage %1 still running at its limit of %2 s: ended")
                     .arg(stage.name)
                     .arg(stage.limit.count()),
                 Priority::Warning);
    else if (crashed || exitCode != 0)
        WriteLog(QStringLiteral("Stop stage %1 failed (%2) after %3 s")
                     .arg(stage.name, crashed ? QStringLiteral("killed by a signal")
                                              : QStringLiteral("exit code %1").arg(exitCode))
                     .arg(seconds),
                 Priority::Warning);
    else
        WriteLog(QStringLiteral("Stop stage %1 ended after %2 s").arg(stage.name).arg(seconds));
    // Deleted from the event loop: this runs inside the process's own signal.
    m_process.release()->deleteLater();
    m_group = 0;
    ++m_next;
    runNext();
}

void StopStages::limitReached()
{
    qCDebug(lcPower) << "stop stage at its limit:" << m_stages.at(m_next).name;
    // Only marks and signals: the end itself still arrives through stageEnded, which reads this
    // flag and stops m_kill if the stage goes within the grace time.
    m_timedOut = true;
    signalGroup(SIGTERM);
    m_kill.start();
}

void StopStages::signalGroup(int signalNumber)
{
    // A negative number addresses a whole process group, and setpgid(0, 0) in the child made the
    // group's number its process id. Zero must not pass: it would signal this program's own group.
    if (m_group > 0)
        ::kill(pid_t(-m_group), signalNumber);
}
