#pragma once

#include "LineWriter.h"
#include "core/SimEvent.h"
#include "core/SimSession.h"
#include "simline/PtyLine.h"
#include "simline/QuitSignals.h"
#include "simline/TerminalLink.h"
#include "simline/TrafficLog.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class QSocketNotifier;

// The running simulator: the pseudo-terminal, the timeline, live events on standard input
// and the traffic log around one SimSession, whose clock follows the real one.
class SimShell : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString linkPath;
        QString scriptPath;
        QString logPath;
    };

    explicit SimShell(Options options, QObject *parent = nullptr);
    ~SimShell() override;

    // Everything up to printing the line's path; an exit code when the simulator cannot run.
    std::optional<int> start();

private:
    bool loadScript(QString *error);
    void watchStdin();
    void readStdin();
    void catchUp();
    void lineReceived(const QByteArray &bytes);
    void applyEvent(const SimEvent &event);
    void runTimeline();
    void scheduleTimeline();

    Options m_options;
    SimSession m_session;
    PtyLine m_line;
    LineWriter m_writer;
    TrafficLog m_log;
    QElapsedTimer m_clock;
    std::chrono::milliseconds m_advancedTo{0};
    QList<TimedEvent> m_timeline;
    qsizetype m_nextEvent = 0;
    QTimer m_timelineTimer;
    std::unique_ptr<QSocketNotifier> m_stdinNotifier;
    QByteArray m_stdinPending;
    TerminalLink m_link;
    QuitSignals m_quitSignals;
};
