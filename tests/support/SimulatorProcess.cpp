/*
 * Runs the simulator as a child process, sends it command lines on standard input and reads back
 * the log it writes. start() has to succeed before command() is of use, and stop() asks for an
 * orderly end and tells whether it was one. Reading the log needs only its path and goes through
 * readLog(), which restores the escaped bytes.
 */
#include "SimulatorProcess.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <csignal>

namespace {

// Undoes the log's escapes: \r \n \\ and \xHH.
QByteArray unescape(const QByteArray &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char n = text[++i];
        if (n == 'r')
            out += '\r';
        else if (n == 'n')
            out += '\n';
        else if (n == 'x' && i + 2 < text.size()) {
            // For \x41 the index stands on the x, so the two digits after it give byte 0x41 and
            // are then skipped. With fewer than two characters left, the x itself is output.
            out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else
            out += n;
    }
    return out;
}

} // namespace

SimulatorProcess::SimulatorProcess(const QString &executable) : m_executable(executable) {}

SimulatorProcess::~SimulatorProcess()
{
    // Killing is the fallback when stop() reports failure, so the child does not outlive this
    // object.
    if (m_process.state() != QProcess::NotRunning && !stop()) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool SimulatorProcess::start(const QString &link, const QString &log, const QStringList &extraArgs)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(m_executable,
                    QStringList{QStringLiteral("--link"), link, QStringLiteral("--log"), log} +
                        extraArgs);
    if (!m_process.waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(5000);
    // A started process is not yet ready: the link's appearance is the sign that it can be opened.
    while (!deadline.hasExpired()) {
        if (QFileInfo::exists(link))
            return true;
        m_process.waitForReadyRead(50);
    }
    return false;
}

void SimulatorProcess::command(const QByteArray &line)
{
    m_process.write(line + '\n');
    m_process.waitForBytesWritten(1000);
}

bool SimulatorProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitCode() == 0;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(5000))
        return false;
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QList<SimulatorProcess::LogLine> SimulatorProcess::readLog(const QString &path)
{
    QList<LogLine> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QList<QByteArray> parts = raw.split(' ');
        // Drops pieces without three fields, such as the empty one after the final newline.
        if (parts.size() < 3)
            continue;
        LogLine line;
        line.msecs = QDateTime::fromString(QString::fromLatin1(parts[0]), Qt::ISODateWithMs)
                         .toMSecsSinceEpoch();
        line.direction = QString::fromLatin1(parts[1]);
        // Cuts from the raw line because the data may hold spaces itself: in "T RX a b" the offset
        // is 1 + 2 + 2 = 5, which leaves "a b".
        line.bytes = unescape(raw.mid(parts[0].size() + parts[1].size() + 2));
        out.append(line);
    }
    return out;
}

QList<QByteArray> SimulatorProcess::received(const QString &path)
{
    QList<QByteArray> commands;
    for (const LogLine &line : readLog(path))
        if (line.direction == QLatin1String("RX"))
            commands.append(line.bytes);
    return commands;
}
