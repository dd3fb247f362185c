#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>

class QProcess;

// The executables of a shutdown.d folder, run one after another in name order before the
// application closer: virtual machines, containers, network file systems, whatever must stop
// before the applications are closed. Each runs without a shell and without input, its output
// logged line by line, for at most its limit: "# timeout=SECONDS" in its first lines, else
// DefaultLimit. One still running at its limit is ended with its children (SIGTERM, then SIGKILL
// after KillGrace), and the next one runs. No wait blocks the event loop.
class StopStages : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds DefaultLimit{60};
    static constexpr std::chrono::seconds KillGrace{3};
    // What one stage may write to the log; the rest is counted.
    static constexpr int MaxLoggedLines = 100;
    static constexpr int MaxLineLength = 300;

    struct Stage
    {
        QString path;
        QString name; // the file name, as the log names it
        std::chrono::seconds limit = DefaultLimit;
    };

    explicit StopStages(QString folder, QObject *parent = nullptr);
    ~StopStages() override;

    // The folder's stages now, in the order they run: regular executable files, less hidden
    // ones, editor and package leftovers ("~", ".dpkg-*", ".ucf-*") and the shipped examples
    // (".example"). `ignored` gets the files left out for not being executable.
    static QList<Stage> find(const QString &folder, QStringList *ignored = nullptr);
    // The limit its first lines give, else DefaultLimit.
    static std::chrono::seconds limitOf(const QString &path);

    QString folder() const { return m_folder; }
    // Runs them; finished() once the last has ended, at once when there are none. A start while
    // they run does nothing.
    void start();
    bool running() const { return m_running; }
    // How long a stage ended at its limit has after SIGTERM before SIGKILL.
    void setKillGrace(std::chrono::milliseconds grace) { m_kill.setInterval(grace); }

signals:
    void finished();

private:
    void runNext();
    void stageEnded(int exitCode, bool crashed);
    void limitReached();
    void readOutput(bool flush);
    void logLine(const QByteArray &line);
    void signalGroup(int signalNumber);

    QString m_folder;
    QList<Stage> m_stages;
    int m_next = 0;
    bool m_running = false;
    std::unique_ptr<QProcess> m_process;
    qint64 m_group = 0; // the running stage's process group
    QTimer m_limit;
    QTimer m_kill;
    QElapsedTimer m_started;
    bool m_timedOut = false;
    QByteArray m_partial;
    bool m_cutting = false; // the line being read is over-long and logged already
    int m_lines = 0;
};
