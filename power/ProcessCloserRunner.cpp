#include "power/ProcessCloserRunner.h"

#include "platform/CloserReport.h"
#include "records/EventLog.h"

#include <QFileInfo>
#include <QProcess>

namespace {

// What a closer gone wrong may print is not kept without bound.
constexpr qsizetype kMaxLine = 1024;
constexpr qsizetype kMaxApplications = 64;

} // namespace

ProcessCloserRunner::ProcessCloserRunner(QString program, std::chrono::milliseconds limit,
                                         QObject *parent)
    : CloserRunner(parent), m_program(std::move(program))
{
    m_limit.setSingleShot(true);
    m_limit.setInterval(limit);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        const auto seconds = std::chrono::duration<double>(m_limit.intervalAsDuration()).count();
        report(End::TimedOut, QStringLiteral("still running after %1 s").arg(seconds));
    });
}

ProcessCloserRunner::~ProcessCloserRunner()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Destroying a running QProcess kills it; the closer must finish its work even when
        // the monitor ends first, so its process object is deliberately let go.
        m_process->disconnect(this);
        m_process->setParent(nullptr);
        connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
        m_process = nullptr;
    }
}

void ProcessCloserRunner::start()
{
    // One run at a time; a shutdown called off and begun again runs the closer again.
    if (m_process && !m_reported)
        return;
    m_reported = false;
    m_leftOpen.clear();
    if (m_process) {
        if (m_process->state() != QProcess::NotRunning) {
            report(End::TimedOut, QStringLiteral("still running from the last shutdown"));
            return;
        }
        m_process->deleteLater();
        m_process = nullptr;
    }
    m_output.clear();
    if (m_optional && !QFileInfo::exists(m_program)) {
        report(End::NotInstalled, m_program);
        return;
    }
    m_process = new QProcess(this);
    m_process->setProgram(m_program);
    m_process->setArguments({});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!m_programFolder.isEmpty())
        environment.insert(QStringLiteral("KESTREL_PROGRAM_FOLDER"), m_programFolder);
    environment.insert(QLatin1String(CloserReport::WaitVariable),
                       QString::number(m_limit.intervalAsDuration().count()));
    m_process->setProcessEnvironment(environment);
    m_process->setStandardInputFile(QProcess::nullDevice());
    // Its complaints (no display, say) end up beside ours; what it closed goes to SaverApp.INI,
    // what it could not close to its output.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ProcessCloserRunner::readOutput);
    connect(m_process, &QProcess::finished, this, [this] {
        readOutput();
        report(End::Finished, QString());
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failed start ends the wait early; a crash still ends with finished.
        if (error == QProcess::FailedToStart)
            report(End::NotStarted,
                   QStringLiteral("%1: %2").arg(m_program, m_process->errorString()));
    });
    m_limit.start();
    m_process->start();
}

qint64 ProcessCloserRunner::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void ProcessCloserRunner::report(End end, const QString &detail)
{
    // After the limit the closer's own end no longer matters to anyone.
    if (m_reported)
        return;
    m_reported = true;
    m_limit.stop();
    // Each by its title, so the log says whose unsaved work may be lost.
    for (const QString &title : std::as_const(m_leftOpen))
        WriteLog(QStringLiteral("Application still open at shutdown: %1").arg(title),
                 Priority::Warning);
    setApplicationsLeftOpen(m_leftOpen);
    emit ended(end, detail);
}

void ProcessCloserRunner::readOutput()
{
    if (!m_process)
        return;
    m_output += m_process->readAllStandardOutput();
    for (qsizetype end = m_output.indexOf('\n'); end >= 0; end = m_output.indexOf('\n')) {
        const QByteArrayView line = QByteArrayView(m_output).first(end);
        const std::optional<QString> title = CloserReport::parseLine(line);
        if (title && !m_reported && m_leftOpen.size() < kMaxApplications)
            m_leftOpen.append(*title);
        if (const std::optional<QStringList> waiting = CloserReport::parseWaitingLine(line);
            waiting && !m_reported)
            emit waitingFor(waiting->mid(0, kMaxApplications));
        m_output.remove(0, end + 1);
    }
    if (m_output.size() > kMaxLine)
        m_output.clear();
}
