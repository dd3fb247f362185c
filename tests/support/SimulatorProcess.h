#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// A simulator (UPS or modem) as a child process of a test, and a reader of its traffic log.
class SimulatorProcess
{
public:
    struct LogLine
    {
        qint64 msecs = 0;  // since the epoch
        QString direction; // "RX", "TX", ...
        QByteArray bytes;  // unescaped
    };

    explicit SimulatorProcess(const QString &executable);
    ~SimulatorProcess(); // ends it by its pid
    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;

    // Starts it with --link and --log and waits until the link exists.
    bool start(const QString &link, const QString &log, const QStringList &extraArgs = {});
    // Live control, one event a line on its standard input.
    void command(const QByteArray &line);
    // SIGTERM by pid; true when it ended with exit code 0.
    bool stop();

    static QList<LogLine> readLog(const QString &path);
    // The bytes of every command it received, in order.
    static QList<QByteArray> received(const QString &path);

private:
    QString m_executable;
    QProcess m_process;
};
