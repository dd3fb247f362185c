#pragma once

#include "support/SimulatorProcess.h"

#include <QHash>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

// Runs the UPS simulator and the monitor in a temporary program folder whose
// COM1 is the simulator, the power-off a recorder, and reads the monitor's
// window through --status.
class MonitorHarness
{
public:
    using LogLine = SimulatorProcess::LogLine;

    MonitorHarness();
    ~MonitorHarness();

    QString folder() const { return m_dir.path(); }
    bool startSimulator(const QStringList &extraArgs = {});
    void writeSettings(const QByteArray &line); // Kestrel.ini
    bool startMonitor();
    void simulatorCommand(const QByteArray &line); // live control on its stdin

    // Parsed --status output, or empty when the query failed.
    QHash<QString, QString> status() const;
    int statusExitCode() const;
    // Polls --status until pred holds or the time runs out.
    bool waitForStatus(const std::function<bool(const QHash<QString, QString> &)> &pred,
                       std::chrono::milliseconds timeout, QHash<QString, QString> *last = nullptr);

    // Sends SIGTERM to the monitor and waits; returns its exit code or -1.
    int terminateMonitor();
    // Ends the monitor as a crash would: no close handling at all.
    void crashMonitor();
    QList<LogLine> simulatorLog() const;
    QByteArray readFile(const QString &name) const;
    // One entry per call of the power-off recorder, oldest first: the arguments it got
    // besides its log file, blank-separated.
    QStringList powerOffCalls() const;

private:
    QTemporaryDir m_dir;
    SimulatorProcess m_sim{QStringLiteral(KESTREL_UPSSIM_EXE)};
    QProcess m_monitor;
};
