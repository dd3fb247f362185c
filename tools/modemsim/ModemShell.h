#pragma once

#include "modemsim/core/ModemUnit.h"
#include "simline/PtyLine.h"
#include "simline/QuitSignals.h"
#include "simline/TerminalLink.h"
#include "simline/TrafficLog.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

// The running modem simulator: the pseudo-terminal, the link, the log and the timer for
// delayed results around one ModemUnit, whose clock follows the real one.
class ModemShell : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString linkPath;
        QString results;
        QString logPath;
    };

    explicit ModemShell(Options options, QObject *parent = nullptr);

    // Everything up to printing the line's path; an exit code when the simulator cannot run.
    std::optional<int> start();

private:
    void catchUp();
    void lineReceived(const QByteArray &bytes);
    void send(const QByteArray &bytes);
    void schedulePending();
    void pendingDue();

    Options m_options;
    ModemUnit m_unit;
    PtyLine m_line;
    TrafficLog m_log;
    TerminalLink m_link;
    QuitSignals m_quitSignals;
    QElapsedTimer m_clock;
    std::chrono::milliseconds m_advancedTo{0};
    QTimer m_pendingTimer;
};
