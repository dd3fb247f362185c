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
// COM1 is the simulator, COM2 the modem simulator when one is started, the
// power-off a recorder, and reads the monitor's window through --status.
inline bool isConnected(const QHash<QString, QString> &s)
{
    return s.value(QStringLiteral("lblConnect")) == QLatin1String("Conn") &&
           s.value(QStringLiteral("lblConnect.color")) == QLatin1String("blue");
}

inline bool mainsFailed(const QHash<QString, QString> &s)
{
    return s.value(QStringLiteral("lblAc")) == QLatin1String("Fail") &&
           s.value(QStringLiteral("lblAc.color")) == QLatin1String("red");
}

// The log's texts in order, without their times: "\"\n2002-01-24 9:05:07 AC fail\"\r\n".
inline QStringList logTexts(const QByteArray &log)
{
    QStringList texts;
    for (const QByteArray &record : log.split('\r')) {
        QByteArray line = record.trimmed();
        if (line.startsWith('"'))
            line.remove(0, 1);
        if (line.endsWith('"'))
            line.chop(1);
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() > 2)
            texts.append(QString::fromUtf8(parts.mid(2).join(' ')));
    }
    return texts;
}

class MonitorHarness
{
public:
    using LogLine = SimulatorProcess::LogLine;

    MonitorHarness();
    ~MonitorHarness();

    // The harness's own folder: the simulator's link and log, the power-off recorder's log,
    // and the monitor's program folder unless another one is chosen.
    QString folder() const { return m_dir.path(); }
    // Runs the monitor in `dir` instead (a mount point, say), with the same platform.ini;
    // false when that file cannot be written there.
    bool useProgramFolder(const QString &dir);
    QString programFolder() const { return m_programFolder; }
    bool startSimulator(const QStringList &extraArgs = {});
    // The modem simulator on COM2; results as its --results takes them ("busy,ok").
    bool startModemSimulator(const QString &results);
    // Ends the simulator, as pulling out its adapter would; startSimulator brings a new one
    // up at the same link.
    bool stopSimulator();
    void writeSettings(const QByteArray &line); // Kestrel.ini
    // A file of the program folder; false when it could not be written.
    bool writeFile(const QString &name, const QByteArray &bytes);
    // An exit.exe that notes the time of its start and of its end in closer-runs.log, and
    // works for `busy` in between (0: ends at once).
    bool installRecordingCloser(std::chrono::milliseconds busy = std::chrono::milliseconds(0));
    // An exit.exe of the test's own: a shell script.
    bool installCloser(const QByteArray &script);
    // A variable of the monitor's environment from its next start (a session bus, say).
    void setMonitorEnvironment(const QString &name, const QString &value);
    QList<qint64> closerRuns() const; // starts, msecs since the epoch
    QList<qint64> closerEnds() const;
    // The power-off command records the request and then refuses it (exits 1), until
    // acceptPowerOff().
    bool refusePowerOff();
    bool acceptPowerOff();
    // No power-off command in platform.ini: the monitor powers off through logind, on the
    // system bus at `systemBus` (a bus of the test's own).
    bool powerOffThroughLogind(const QString &systemBus);
    // Runs the monitor as the service (--service) from now on: no display variable at all, the
    // unit's runtime folder a private folder here (runtimeFolder()), and `shutdownHook` the
    // systemd-shutdown hook it leaves the UPS's switch-off to (the repository's by default).
    void useServiceMode(const QString &shutdownHook = QStringLiteral(KESTREL_SHUTDOWN_HOOK));
    QString runtimeFolder() const { return m_dir.filePath(QStringLiteral("run")); }
    // Runs the monitor from its next start in a mount namespace of its own, in which
    // /etc/kestrel-monitor is serviceConfigFolder() and the rest of /etc is the machine's, which
    // stays untouched. That folder holds a platform.ini like the program folder's with `extra`
    // appended. Empty, or why this machine cannot do it (a mount namespace needs root).
    QString useServiceConfigFolder(const QByteArray &extra);
    QString serviceConfigFolder() const { return m_dir.filePath(QStringLiteral("etc-kestrel")); }
    // Where a service run here serves the desktops that follow it.
    QString serviceSocket() const { return m_dir.filePath(QStringLiteral("service-ups.sock")); }
    // The monitor's standard error goes to a file of the harness (monitorErrors()) from its
    // next start, instead of the test's own.
    void captureMonitorErrors() { m_captureErrors = true; }
    QByteArray monitorErrors() const;
    // Runs the monitor on this X display instead of the offscreen platform.
    void useDisplay(const QString &display) { m_display = display; }
    // Starts the monitor and waits until it answers --status.
    bool startMonitor();
    // A case's start: Kestrel.ini holding `settings`, the UPS simulator on COM1 and the monitor
    // answering --status. What else the case needs in the program folder (a closer,
    // systimer.ini, platform.ini's sections) is written before.
    bool startOnSimulator(const QByteArray &settings);
    // The same, and then the monitor's link up.
    bool startConnected(const QByteArray &settings);
    // The monitor and its link up, for a UPS the case brings up itself (a NUT server, a
    // service) or a monitor started again.
    bool startMonitorConnected(std::chrono::milliseconds linkWait = std::chrono::seconds(10));
    qint64 monitorPid() const { return m_monitor.processId(); }
    // Sends a signal to the monitor without waiting for anything.
    void signalMonitor(int signalNumber);
    // Waits for the monitor to end; its exit code, or -1 when it did not end normally in time.
    int waitForMonitorEnd(std::chrono::milliseconds timeout);
    bool monitorRunning() const { return m_monitor.state() != QProcess::NotRunning; }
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
    QList<LogLine> modemLog() const;
    // How many times the UPS simulator received exactly these bytes.
    int upsReceived(const QByteArray &bytes) const;
    // Waits until the UPS simulator has received n more polls than now: time passing, as
    // the monitor's own poll timer measures it.
    bool waitForPolls(int n, std::chrono::milliseconds timeout) const;
    QByteArray readFile(const QString &name) const;
    // One entry per call of the power-off recorder, oldest first: the arguments it got
    // besides its log file, blank-separated.
    QStringList powerOffCalls() const;
    QList<qint64> powerOffTimes() const; // msecs since the epoch
    // When the UPS simulator received a switch-off command ("S.5", "S01", ...).
    QList<qint64> switchOffTimes() const;

    // The monitor's arguments and environment, for a run and for its queries alike.
    QStringList monitorArguments(const QStringList &extra) const;
    QProcessEnvironment monitorEnvironment() const;

private:
    bool writePlatformFile(const QString &dir, const QByteArray &extra = QByteArray()) const;
    QString privateEtcScratch() const { return m_dir.filePath(QStringLiteral("etc-scratch")); }
    // Says what the window showed when the link stays down.
    bool waitForLink(std::chrono::milliseconds timeout);
    QList<qint64> closerTimes(const QByteArray &kind) const;

    QTemporaryDir m_dir;
    QString m_programFolder = m_dir.path();
    SimulatorProcess m_sim{QStringLiteral(KESTREL_UPSSIM_EXE)};
    SimulatorProcess m_modem{QStringLiteral(KESTREL_MODEMSIM_EXE)};
    QProcess m_monitor;
    bool m_service = false;
    QHash<QString, QString> m_extraEnvironment;
    QString m_display;
    QString m_shutdownHook;
    bool m_captureErrors = false;
    bool m_privateEtc = false;
    QString m_powerOffProgram = QStringLiteral(KESTREL_POWEROFF_RECORDER);
};
