#include "MonitorHarness.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>

namespace {

QByteArray unescape(const QByteArray &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char n = text[++i];
        if (n == 'r')
            out += '\r';
        else if (n == 'n')
            out += '\n';
        else if (n == '\\')
            out += '\\';
        else if (n == 'x' && i + 2 < text.size() + 1) {
            out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else
            out += n;
    }
    return out;
}

} // namespace

MonitorHarness::MonitorHarness()
{
    QFile platform(m_dir.filePath(QStringLiteral("platform.ini")));
    if (platform.open(QIODevice::WriteOnly)) {
        const QString recorder = m_dir.filePath(QStringLiteral("poweroff-recorder"));
        platform.write(QStringLiteral("[Ports]\r\nCOM1=%1\r\nCOM2=%2\r\nCOM3=%2\r\nCOM4=%2\r\n"
                                      "[Shutdown]\r\nCommand=/bin/true %3\r\n")
                           .arg(m_dir.filePath(QStringLiteral("ups-line")),
                                m_dir.filePath(QStringLiteral("missing-port")), recorder)
                           .toUtf8());
    }
}

MonitorHarness::~MonitorHarness()
{
    if (m_monitor.state() != QProcess::NotRunning)
        terminateMonitor();
    if (m_monitor.state() != QProcess::NotRunning) {
        m_monitor.kill();
        m_monitor.waitForFinished(5000);
    }
    if (m_sim.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_sim.processId()), SIGTERM);
        if (!m_sim.waitForFinished(5000)) {
            m_sim.kill();
            m_sim.waitForFinished(5000);
        }
    }
}

bool MonitorHarness::startSimulator(const QStringList &extraArgs)
{
    QStringList args{QStringLiteral("--link"), m_dir.filePath(QStringLiteral("ups-line")),
                     QStringLiteral("--log"), m_dir.filePath(QStringLiteral("upssim.log"))};
    args << extraArgs;
    m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sim.start(QStringLiteral(KESTREL_UPSSIM_EXE), args);
    if (!m_sim.waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (QFileInfo::exists(m_dir.filePath(QStringLiteral("ups-line"))))
            return true;
        m_sim.waitForReadyRead(50);
    }
    return false;
}

void MonitorHarness::writeSettings(const QByteArray &line)
{
    QFile f(m_dir.filePath(QStringLiteral("Kestrel.ini")));
    if (f.open(QIODevice::WriteOnly))
        f.write(line);
}

bool MonitorHarness::startMonitor()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_monitor.setProcessEnvironment(env);
    m_monitor.setProcessChannelMode(QProcess::ForwardedChannels);
    m_monitor.start(QStringLiteral(KESTREL_MONITOR_EXE),
                    {QStringLiteral("--program-folder"), m_dir.path()});
    if (!m_monitor.waitForStarted(5000))
        return false;
    return waitForStatus([](const auto &s) { return !s.isEmpty(); }, std::chrono::seconds(10));
}

void MonitorHarness::simulatorCommand(const QByteArray &line)
{
    m_sim.write(line + '\n');
    m_sim.waitForBytesWritten(1000);
}

int MonitorHarness::statusExitCode() const
{
    QProcess query;
    query.start(QStringLiteral(KESTREL_MONITOR_EXE),
                {QStringLiteral("--status"), QStringLiteral("--program-folder"), m_dir.path()});
    if (!query.waitForFinished(10000))
        return -1;
    return query.exitCode();
}

QHash<QString, QString> MonitorHarness::status() const
{
    QProcess query;
    query.start(QStringLiteral(KESTREL_MONITOR_EXE),
                {QStringLiteral("--status"), QStringLiteral("--program-folder"), m_dir.path()});
    QHash<QString, QString> items;
    if (!query.waitForFinished(10000) || query.exitCode() != 0)
        return items;
    const QList<QByteArray> lines = query.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(": ");
        if (colon > 0)
            items.insert(QString::fromUtf8(line.left(colon)),
                         QString::fromUtf8(line.mid(colon + 2)));
        else if (line.endsWith(':'))
            items.insert(QString::fromUtf8(line.chopped(1)), QString());
    }
    return items;
}

bool MonitorHarness::waitForStatus(const std::function<bool(const QHash<QString, QString> &)> &pred,
                                   std::chrono::milliseconds timeout, QHash<QString, QString> *last)
{
    QDeadlineTimer deadline(timeout);
    for (;;) {
        const QHash<QString, QString> s = status();
        if (last)
            *last = s;
        if (!s.isEmpty() && pred(s))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(200);
    }
}

int MonitorHarness::terminateMonitor()
{
    if (m_monitor.state() == QProcess::NotRunning)
        return m_monitor.exitCode();
    ::kill(pid_t(m_monitor.processId()), SIGTERM);
    if (!m_monitor.waitForFinished(10000))
        return -1;
    return m_monitor.exitStatus() == QProcess::NormalExit ? m_monitor.exitCode() : -1;
}

void MonitorHarness::crashMonitor()
{
    if (m_monitor.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_monitor.processId()), SIGKILL);
    m_monitor.waitForFinished(10000);
}

QList<MonitorHarness::LogLine> MonitorHarness::simulatorLog() const
{
    QList<LogLine> out;
    QFile f(m_dir.filePath(QStringLiteral("upssim.log")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QList<QByteArray> parts = raw.split(' ');
        if (parts.size() < 3)
            continue;
        const QDateTime when =
            QDateTime::fromString(QString::fromLatin1(parts[0]), Qt::ISODateWithMs);
        LogLine line;
        line.msecs = when.toMSecsSinceEpoch();
        line.direction = QString::fromLatin1(parts[1]);
        line.bytes = unescape(raw.mid(parts[0].size() + parts[1].size() + 2));
        out.append(line);
    }
    return out;
}

QByteArray MonitorHarness::readFile(const QString &name) const
{
    QFile f(m_dir.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
