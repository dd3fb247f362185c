#pragma once

#include "integrations/EventFailureLog.h"
#include "integrations/MonitorEvent.h"

#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>

class Clock;
class PlatformFile;
class QProcess;

// The administrator's program run at each event ([Events] in platform.ini), as NUT's notify
// command is: without a shell, the event in its environment (NOTIFYTYPE, UPSNAME, KESTREL_*) and
// the message in the user's language as its one argument. Never waited for: it runs beside the
// event loop, one at a time in the order of the events, and is killed at its time limit.
class EventCommand : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds DefaultTimeLimit{30};
    // Events that wait while one runs; past it the oldest waiting is dropped, and said so.
    static constexpr int MaxWaiting = 64;
    // How long a run still going when the program ends may go on, within its limit.
    static constexpr std::chrono::milliseconds EndGrace{5000};

    struct Config
    {
        QString program; // Command=, a path; relative ones from the program folder
        EventFilter filter = EventFilter::all();                // On=
        std::chrono::milliseconds timeLimit = DefaultTimeLimit; // TimeLimit= seconds
        // What the section holds that cannot be used, for the run's log; empty when all is well.
        QString problem;

        bool enabled() const { return !program.isEmpty(); }
        static Config from(const PlatformFile &file);
    };

    EventCommand(Config config, const Clock &clock, QObject *parent = nullptr);
    ~EventCommand() override;

    const Config &config() const { return m_config; }
    void run(const MonitorEvent &event);
    bool busy() const { return m_process != nullptr; }

    // What the command's environment adds to `base` for `event`.
    static QProcessEnvironment environmentOf(const MonitorEvent &event, QProcessEnvironment base);

signals:
    // A run ended: its exit code, or -1 when it failed to start, crashed or was killed.
    void ended(MonitorEvent::Kind kind, int exitCode);

private:
    void startNext();
    void processEnded(int exitCode, const QString &failure);

    Config m_config;
    EventFailureLog m_failures;
    QList<MonitorEvent> m_waiting;
    std::unique_ptr<QProcess> m_process;
    MonitorEvent m_running;
    QTimer m_limit;
    bool m_killedAtLimit = false;
    QByteArray m_errors; // the start of what the run wrote to stderr
    int m_dropped = 0;
};
