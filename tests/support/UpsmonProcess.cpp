#include "UpsmonProcess.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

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
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"NUT_CONFPATH", "NUT_STATEPATH", "NUT_ALTPIDPATH"})
        env.insert(QLatin1String(name), folder);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

UpsmonProcess::~UpsmonProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000))
        m_process.kill();
    m_process.waitForFinished(2000);
}

void UpsmonProcess::start(const QString &program)
{
    // In the foreground, one process, as the current user.
    m_process.start(program, {QStringLiteral("-F"), QStringLiteral("-p"), QStringLiteral("-D")});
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
    m_output += m_process.readAll();
    return m_output;
}
