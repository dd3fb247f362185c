#include "UpsmonProcess.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

QString UpsmonProcess::program()
{
    // Debian's /usr/sbin/upsmon is a wrapper that refuses to start unless /etc/nut/nut.conf
    // enables it; the program itself lies in /lib/nut.
    QString upsmon =
        QStandardPaths::findExecutable(QStringLiteral("upsmon"), {QStringLiteral("/lib/nut")});
    if (upsmon.isEmpty())
        upsmon = QStandardPaths::findExecutable(
            QStringLiteral("upsmon"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return upsmon;
}

QString UpsmonProcess::otherInstance()
{
    // The file outlives the process it names: only a live upsmon under that pid counts.
    for (const QString &pidFile :
         {QStringLiteral("/run/nut/upsmon.pid"), QStringLiteral("/var/run/nut/upsmon.pid")}) {
        QFile file(pidFile);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const qint64 pid = file.readAll().trimmed().toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "upsmon")
            return QStringLiteral("another upsmon runs on this machine (pid %1 in %2), and upsmon "
                                  "allows one instance per machine")
                .arg(pid)
                .arg(pidFile);
    }
    return {};
}

UpsmonProcess::UpsmonProcess(const QString &folder)
    : m_outputFile(QDir(folder).filePath(QStringLiteral("upsmon.out")))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"NUT_CONFPATH", "NUT_STATEPATH", "NUT_ALTPIDPATH"})
        env.insert(QLatin1String(name), folder);
    m_process.setProcessEnvironment(env);
    // Into a file, not a pipe: once a test that died has closed the pipe, upsmon's SIGPIPE
    // handler writes to it again, and so on forever, at full CPU, deaf to SIGTERM.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.setStandardOutputFile(m_outputFile);
    const pid_t test = ::getpid();
    m_process.setChildProcessModifier([test] {
        // Its own process group, so that the children it forks for notices end with it; and
        // killed with the test, however the test ends (a crash, an abort, a timeout's SIGKILL),
        // since an upsmon left behind blocks every later one on the machine.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != test)
            ::_exit(127);
    });
}

UpsmonProcess::~UpsmonProcess()
{
    if (m_pid <= 0)
        return;
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(-m_pid, SIGTERM);
        m_process.waitForFinished(3000);
    }
    // Whatever is left of the group, upsmon itself included when SIGTERM did not end it.
    ::kill(-m_pid, SIGKILL);
    m_process.waitForFinished(2000);
}

void UpsmonProcess::start(const QString &program)
{
    // In the foreground, one process, as the current user.
    m_process.start(program, {QStringLiteral("-F"), QStringLiteral("-p"), QStringLiteral("-D")});
    if (m_process.waitForStarted(5000))
        m_pid = static_cast<pid_t>(m_process.processId());
}

void UpsmonProcess::startIn(const QStringList &wrapper, const QString &program)
{
    // The pipe instead of the null device; its output still goes to the file.
    m_process.setStandardInputFile(QString());
    m_process.start(wrapper.value(0),
                    wrapper.mid(1) + QStringList{program, QStringLiteral("-F"),
                                                 QStringLiteral("-p"), QStringLiteral("-D")});
    if (m_process.waitForStarted(5000))
        m_pid = static_cast<pid_t>(m_process.processId());
}

bool UpsmonProcess::running() const
{
    return m_process.state() != QProcess::NotRunning;
}

bool UpsmonProcess::refusedAsSecondInstance()
{
    return !running() && output().contains("A previous upsmon instance is already running");
}

QByteArray UpsmonProcess::output()
{
    return readFileBytes(m_outputFile);
}
