/*
 * Runs the monitor executable as a child process against simulated UPS and modem lines, and reads
 * back what happened from log files and from the monitor's own --status output. The setup calls
 * write files or set members that are turned into arguments and environment when a process is
 * started, so they belong before startMonitor(). Each status query is a separate short run of the
 * same executable, built with the same arguments and environment as the monitor. The simulators,
 * the power-off recorder and the closer script append to logs in one folder, and the reading
 * methods parse those logs afresh on each call.
 */
#include "MonitorHarness.h"

#include "support/FileBytes.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

namespace {
const char kPowerOffLog[] = "poweroff-calls.log";
// The space in front belongs to the marker, so what stands left of a match is the bare timestamp
// that powerOffTimes() parses.
const QByteArray kPowerOffRequested = " power-off requested";

// Run by sh in a new mount namespace: $1 an empty folder, $2 the folder to show as
// /etc/kestrel-monitor, then the command. /etc becomes an overlay on the machine's whose changes
// go to a tmpfs of the namespace, so the mount point can be made without touching the real /etc;
// everything goes when the namespace's last process ends.
const char kPrivateEtcScript[] =
    "set -e\n"
    "mount -t tmpfs kestrel-etc \"$1\"\n"
    "mkdir \"$1/upper\" \"$1/work\"\n"
    "mount -t overlay kestrel-etc -o \"lowerdir=/etc,upperdir=$1/upper,workdir=$1/work\" /etc\n"
    "mkdir -p /etc/kestrel-monitor\n"
    "mount --bind \"$2\" /etc/kestrel-monitor\n"
    "shift 2\n"
    "exec \"$@\"\n";

// Arguments for unshare, to which the caller appends the command to run. The second "sh" fills $0
// of the script, which makes scratch $1 and configFolder $2. Private propagation keeps the
// script's mounts from spreading back to the machine's own mount table.
QStringList privateEtcArguments(const QString &scratch, const QString &configFolder)
{
    return {QStringLiteral("--mount"),
            QStringLiteral("--propagation"),
            QStringLiteral("private"),
            QStringLiteral("sh"),
            QStringLiteral("-c"),
            QString::fromLatin1(kPrivateEtcScript),
            QStringLiteral("sh"),
            scratch,
            configFolder};
}
} // namespace

MonitorHarness::MonitorHarness()
{
    writePlatformFile(m_dir.path());
}

// Reads m_powerOffProgram at the time of the call, so a change to it needs another call to reach
// the file. COM3 and COM4 both lead to the same missing path. The extra bytes follow the last
// section, so keys without a section header of their own join that section.
bool MonitorHarness::writePlatformFile(const QString &dir, const QByteArray &extra) const
{
    // The power-off is the recorder, which appends a line per call to a file here.
    // COM2's link exists only while a modem simulator runs.
    QString text = QStringLiteral("[Ports]\r\nCOM1=%1\r\nCOM2=%2\r\nCOM3=%3\r\nCOM4=%3\r\n")
                       .arg(m_dir.filePath(QStringLiteral("ups-line")),
                            m_dir.filePath(QStringLiteral("modem-line")),
                            m_dir.filePath(QStringLiteral("missing-port")));
    if (!m_powerOffProgram.isEmpty())
        text += QStringLiteral("[Shutdown]\r\nCommand=\"%1\" \"%2\"\r\n")
                    .arg(m_powerOffProgram, m_dir.filePath(QString::fromLatin1(kPowerOffLog)));
    return writeFileBytes(dir + QStringLiteral("/platform.ini"), text.toUtf8() + extra);
}

// Returns an empty string on success and otherwise the reason, which a test can show when it skips
// or fails.
QString MonitorHarness::useServiceConfigFolder(const QByteArray &extra)
{
    if (!QDir().mkpath(privateEtcScratch()) || !QDir().mkpath(serviceConfigFolder()) ||
        !writePlatformFile(serviceConfigFolder(), extra))
        return QStringLiteral("cannot write %1").arg(serviceConfigFolder());
    // A trial run of the whole mount script, ending in a check that the written platform.ini is
    // visible at the real path. Merged channels put the messages of mount and sh into the returned
    // reason.
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral("unshare"),
                privateEtcArguments(privateEtcScratch(), serviceConfigFolder())
                    << QStringLiteral("test") << QStringLiteral("-f")
                    << QStringLiteral("/etc/kestrel-monitor/platform.ini"));
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
        return QStringLiteral("no private /etc/kestrel-monitor here: %1 %2")
            .arg(probe.errorString(), QString::fromLocal8Bit(probe.readAll().trimmed()));
    // Set only after the trial worked. It changes how startMonitor() launches the monitor; status
    // queries still run directly, outside the namespace.
    m_privateEtc = true;
    return QString();
}

// Moves the settings and platform files to dir, while the simulators' links and the logs stay in
// the harness's own folder.
bool MonitorHarness::useProgramFolder(const QString &dir)
{
    m_programFolder = dir;
    return writePlatformFile(dir);
}

MonitorHarness::~MonitorHarness()
{
    // SIGTERM comes first, with up to ten seconds to end; a monitor that is still running after
    // that is killed.
    if (m_monitor.state() != QProcess::NotRunning)
        terminateMonitor();
    if (m_monitor.state() != QProcess::NotRunning) {
        m_monitor.kill();
        m_monitor.waitForFinished(5000);
    }
}

// The link must keep the name that writePlatformFile() gives COM1, and the log the name that
// simulatorLog() and upsReceived() read.
bool MonitorHarness::startSimulator(const QStringList &extraArgs)
{
    return m_sim.start(m_dir.filePath(QStringLiteral("ups-line")),
                       m_dir.filePath(QStringLiteral("upssim.log")), extraArgs);
}

bool MonitorHarness::startModemSimulator(const QString &results)
{
    return m_modem.start(m_dir.filePath(QStringLiteral("modem-line")),
                         m_dir.filePath(QStringLiteral("modemsim.log")),
                         {QStringLiteral("--results"), results});
}

bool MonitorHarness::stopSimulator()
{
    return m_sim.stop();
}

void MonitorHarness::writeSettings(const QByteArray &line)
{
    writeFile(QStringLiteral("Kestrel.ini"), line);
}

bool MonitorHarness::writeFile(const QString &name, const QByteArray &bytes)
{
    return writeFileBytes(m_programFolder + QLatin1Char('/') + name, bytes);
}

// The script logs beside itself, found through $0, so the caller's working directory does not
// matter. The T inside the timestamp keeps it one word, which closerTimes() counts on when it
// splits a line at spaces.
bool MonitorHarness::installRecordingCloser(std::chrono::milliseconds busy)
{
    // Milliseconds become seconds with three decimals for sleep: 1500 gives "1.500".
    const QByteArray seconds = QByteArray::number(double(busy.count()) / 1000.0, 'f', 3);
    return writeExecutable(m_dir.filePath(QStringLiteral("exit.exe")),
                           "#!/bin/sh\n"
                           "log=\"$(dirname \"$0\")/closer-runs.log\"\n"
                           "echo \"start $(date '+%Y-%m-%dT%H:%M:%S.%3N')\" >> \"$log\"\n"
                           "sleep " +
                               seconds +
                               "\n"
                               "echo \"end $(date '+%Y-%m-%dT%H:%M:%S.%3N')\" >> \"$log\"\n");
}

// Replaces whichever closer was installed before. closerRuns() and closerEnds() then see only what
// this script itself writes to closer-runs.log in the same format.
bool MonitorHarness::installCloser(const QByteArray &script)
{
    return writeExecutable(m_dir.filePath(QStringLiteral("exit.exe")), script);
}

void MonitorHarness::setMonitorEnvironment(const QString &name, const QString &value)
{
    m_extraEnvironment.insert(name, value);
}

QList<qint64> MonitorHarness::closerTimes(const QByteArray &kind) const
{
    QList<qint64> times;
    const QList<QByteArray> lines = readFile(QStringLiteral("closer-runs.log")).split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> words = line.split(' ');
        // The piece after the last newline is empty and has one word, so it is skipped here. The
        // timestamps carry no zone and are read as local time, as date wrote them.
        if (words.size() == 2 && words[0] == kind)
            times.append(QDateTime::fromString(QString::fromLatin1(words[1]), Qt::ISODateWithMs)
                             .toMSecsSinceEpoch());
    }
    return times;
}

QList<qint64> MonitorHarness::closerRuns() const
{
    return closerTimes("start");
}

// Shorter than closerRuns() while a recording closer is still sleeping, or when it was killed
// before its second line.
QList<qint64> MonitorHarness::closerEnds() const
{
    return closerTimes("end");
}

// The wrapper calls the recorder before it looks at the flag file, so refused calls are logged as
// well. The flag is looked up on every call, which lets acceptPowerOff() change the answer under a
// running monitor without touching platform.ini.
bool MonitorHarness::refusePowerOff()
{
    m_powerOffProgram = m_dir.filePath(QStringLiteral("refusing-poweroff.sh"));
    const QByteArray refusing = QFile::encodeName(m_dir.filePath(QStringLiteral("refusing")));
    return writeExecutable(m_powerOffProgram, "#!/bin/sh\n\"" KESTREL_POWEROFF_RECORDER
                                              "\" \"$@\"\n"
                                              "[ -e '" +
                                                  refusing +
                                                  "' ] || exit 0\n"
                                                  "echo 'Access denied' >&2\n"
                                                  "exit 1\n") &&
           writeFileBytes(QString::fromLocal8Bit(refusing), "") &&
           writePlatformFile(m_programFolder);
}

// From here on the wrapper exits with 0. Returns false if the flag file was not there, as on a
// second call.
bool MonitorHarness::acceptPowerOff()
{
    return QFile::remove(m_dir.filePath(QStringLiteral("refusing")));
}

// With the program cleared, the rewritten platform.ini has no [Shutdown] section. The bus address
// overrides the dead one from monitorEnvironment(), but only for processes started after this
// call.
bool MonitorHarness::powerOffThroughLogind(const QString &systemBus)
{
    setMonitorEnvironment(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);
    m_powerOffProgram.clear();
    return writePlatformFile(m_programFolder);
}

// The flag decides both the arguments and the environment, so a monitor already running is not
// turned into a service. The runtime folder is made first because permissions can only be set on
// an existing one.
void MonitorHarness::useServiceMode(const QString &shutdownHook)
{
    m_service = true;
    m_shutdownHook = shutdownHook;
    QDir().mkpath(runtimeFolder());
    QFile::setPermissions(runtimeFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A status query in service mode becomes --service --status --program-folder and the folder.
QStringList MonitorHarness::monitorArguments(const QStringList &extra) const
{
    QStringList args = extra;
    if (m_service)
        args.prepend(QStringLiteral("--service"));
    return args << QStringLiteral("--program-folder") << m_programFolder;
}

QProcessEnvironment MonitorHarness::monitorEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A service serves its desktops there, and a desktop looks for one there: the harness's
    // own, never a service that runs on this machine.
    env.insert(QStringLiteral("KESTREL_SERVICE_SOCKET"), serviceSocket());
    // A desktop that follows a service ends its session through logind, and a service takes its
    // sleep lock there: never the logind of the machine the tests run on. A test that wants to see
    // them gives a bus of its own.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-system-bus")));
    // Applied after the two defaults above, so a test can replace them. The display settings and
    // the service variables below come later and win over a test's value of the same name.
    for (auto it = m_extraEnvironment.cbegin(); it != m_extraEnvironment.cend(); ++it)
        env.insert(it.key(), it.value());
    if (!m_service && !m_display.isEmpty()) {
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }
    if (!m_service) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
    // A service gets no trace of the desktop session the tests may have been started from.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("RUNTIME_DIRECTORY"), runtimeFolder());
    env.insert(QStringLiteral("KESTREL_SHUTDOWN_HOOK"), m_shutdownHook);
    return env;
}

// True only once the monitor has answered a status query, so callers can query or signal it right
// away.
bool MonitorHarness::startMonitor()
{
    m_monitor.setProcessEnvironment(monitorEnvironment());
    m_monitor.setProcessChannelMode(m_captureErrors ? QProcess::ForwardedOutputChannel
                                                    : QProcess::ForwardedChannels);
    // Appending keeps the errors of earlier runs when a test restarts the monitor.
    if (m_captureErrors)
        m_monitor.setStandardErrorFile(m_dir.filePath(QStringLiteral("monitor-stderr")),
                                       QIODevice::Append);
    // Both unshare and the script's last line replace themselves by exec instead of forking, so
    // the process id held by m_monitor is the monitor's own and signals reach it.
    if (m_privateEtc)
        m_monitor.start(QStringLiteral("unshare"),
                        privateEtcArguments(privateEtcScratch(), serviceConfigFolder())
                            << QStringLiteral(KESTREL_MONITOR_EXE) << monitorArguments({}));
    else
        m_monitor.start(QStringLiteral(KESTREL_MONITOR_EXE), monitorArguments({}));
    // With a private /etc this only shows that unshare was launched; the status query below is
    // what proves the monitor itself runs.
    if (!m_monitor.waitForStarted(5000)) {
        qWarning("the monitor did not start: %s", qPrintable(m_monitor.errorString()));
        return false;
    }
    if (!waitForStatus([](const auto &s) { return !s.isEmpty(); }, std::chrono::seconds(10))) {
        qWarning("the monitor does not answer --status");
        return false;
    }
    return true;
}

// Settings and simulator come before the monitor, so that it finds its configuration and the UPS
// line when it starts.
bool MonitorHarness::startOnSimulator(const QByteArray &settings)
{
    writeSettings(settings);
    if (!startSimulator()) {
        qWarning("the UPS simulator did not start");
        return false;
    }
    return startMonitor();
}

bool MonitorHarness::startConnected(const QByteArray &settings)
{
    return startOnSimulator(settings) && waitForLink(std::chrono::seconds(10));
}

// For a restart: settings and simulator are left as they are, so the simulator must already be
// running if the link is to come up.
bool MonitorHarness::startMonitorConnected(std::chrono::milliseconds linkWait)
{
    return startMonitor() && waitForLink(linkWait);
}

bool MonitorHarness::waitForLink(std::chrono::milliseconds timeout)
{
    // Keeps the last answer for the warning; both texts in it are empty if the monitor never
    // answered.
    QHash<QString, QString> last;
    if (waitForStatus(isConnected, timeout, &last))
        return true;
    qWarning("the monitor's link is not up: lblConnect \"%s\" (%s)",
             qPrintable(last.value(QStringLiteral("lblConnect"))),
             qPrintable(last.value(QStringLiteral("lblConnect.color"))));
    return false;
}

void MonitorHarness::simulatorCommand(const QByteArray &line)
{
    m_sim.command(line);
}

// Gives the raw exit code, which status() reduces to an empty result. -1 means the query did not
// finish within ten seconds.
int MonitorHarness::statusExitCode() const
{
    QProcess query;
    query.setProcessEnvironment(monitorEnvironment());
    query.start(QStringLiteral(KESTREL_MONITOR_EXE),
                monitorArguments({QStringLiteral("--status")}));
    if (!query.waitForFinished(10000))
        return -1;
    return query.exitCode();
}

// An empty hash means no usable answer: a timeout, a query that did not start, or a nonzero exit
// code.
QHash<QString, QString> MonitorHarness::status() const
{
    QProcess query;
    query.setProcessEnvironment(monitorEnvironment());
    query.start(QStringLiteral(KESTREL_MONITOR_EXE),
                monitorArguments({QStringLiteral("--status")}));
    QHash<QString, QString> items;
    if (!query.waitForFinished(10000) || query.exitCode() != 0)
        return items;
    const QList<QByteArray> lines = query.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        // Only the first ": " splits the line, so "a: b: c" gives key "a" and value "b: c". A line
        // that is just "a:" gives "a" with an empty value.
        const qsizetype colon = line.indexOf(": ");
        if (colon > 0)
            items.insert(QString::fromUtf8(line.left(colon)),
                         QString::fromUtf8(line.mid(colon + 2)));
        else if (line.endsWith(':'))
            items.insert(QString::fromUtf8(line.chopped(1)), QString());
    }
    return items;
}

// Queries at least once, even with a zero timeout. The deadline is checked between queries, so one
// slow query can overrun it by up to ten seconds.
bool MonitorHarness::waitForStatus(const std::function<bool(const QHash<QString, QString> &)> &pred,
                                   std::chrono::milliseconds timeout, QHash<QString, QString> *last)
{
    QDeadlineTimer deadline(timeout);
    for (;;) {
        const QHash<QString, QString> s = status();
        if (last)
            *last = s;
        // An empty answer is not shown to pred, so a condition such as "this item is absent"
        // cannot be met by a monitor that is silent.
        if (!s.isEmpty() && pred(s))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(200);
    }
}

void MonitorHarness::signalMonitor(int signalNumber)
{
    // The process id is 0 when nothing runs, and kill() with 0 would signal the test's own process
    // group.
    if (m_monitor.state() != QProcess::NotRunning)
        ::kill(pid_t(m_monitor.processId()), signalNumber);
}

// -1 stands for both a timeout and an end by crash. After a timeout the monitor is left running.
int MonitorHarness::waitForMonitorEnd(std::chrono::milliseconds timeout)
{
    if (m_monitor.state() != QProcess::NotRunning &&
        !m_monitor.waitForFinished(int(timeout.count())))
        return -1;
    return m_monitor.exitStatus() == QProcess::NormalExit ? m_monitor.exitCode() : -1;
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

// SIGKILL gives the monitor no chance to clean up. Waiting for the end lets the same QProcess be
// started again afterwards.
void MonitorHarness::crashMonitor()
{
    if (m_monitor.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_monitor.processId()), SIGKILL);
    m_monitor.waitForFinished(10000);
}

QList<MonitorHarness::LogLine> MonitorHarness::simulatorLog() const
{
    return SimulatorProcess::readLog(m_dir.filePath(QStringLiteral("upssim.log")));
}

QList<MonitorHarness::LogLine> MonitorHarness::modemLog() const
{
    return SimulatorProcess::readLog(m_dir.filePath(QStringLiteral("modemsim.log")));
}

// Counts whole commands that equal bytes, so the closing carriage return must be included: "Q1"
// alone does not match "Q1\r".
int MonitorHarness::upsReceived(const QByteArray &bytes) const
{
    return int(
        SimulatorProcess::received(m_dir.filePath(QStringLiteral("upssim.log"))).count(bytes));
}

bool MonitorHarness::waitForPolls(int n, std::chrono::milliseconds timeout) const
{
    // Counts from the polls already logged: with 7 in the log and n = 3, it waits for the tenth.
    const int target = upsReceived("Q1\r") + n;
    QDeadlineTimer deadline(timeout);
    while (upsReceived("Q1\r") < target) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

// Looks in the harness's own folder, where the logs are, even after useProgramFolder() has sent
// writeFile() elsewhere.
QByteArray MonitorHarness::readFile(const QString &name) const
{
    return readFileBytes(m_dir.filePath(name));
}

QByteArray MonitorHarness::monitorErrors() const
{
    return readFile(QStringLiteral("monitor-stderr"));
}

QStringList MonitorHarness::powerOffCalls() const
{
    QStringList calls;
    const QList<QByteArray> lines = readFile(QString::fromLatin1(kPowerOffLog)).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype at = line.indexOf(kPowerOffRequested);
        if (at < 0)
            continue;
        // A line ending in "requested: -h now" gives "-h now". A call without arguments gives an
        // empty string and not a gap, so the list's size is still the number of calls.
        QByteArray args = line.mid(at + kPowerOffRequested.size());
        if (args.startsWith(": "))
            args.remove(0, 2);
        calls.append(QString::fromUtf8(args));
    }
    return calls;
}

QList<qint64> MonitorHarness::powerOffTimes() const
{
    QList<qint64> times;
    const QList<QByteArray> lines = readFile(QString::fromLatin1(kPowerOffLog)).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype at = line.indexOf(kPowerOffRequested);
        // Needs text before the marker, since that is the timestamp. It is read as local time,
        // with a space between date and time, unlike the closer's log.
        if (at > 0)
            times.append(QDateTime::fromString(QString::fromLatin1(line.left(at)),
                                               QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                             .toMSecsSinceEpoch());
    }
    return times;
}

QList<qint64> MonitorHarness::switchOffTimes() const
{
    // Accepts S with a point and one digit or with two digits, then optionally R with four digits:
    // "S.5\r" and "S03R0001\r" match, "S5\r" and "S123\r" do not. The anchors keep longer commands
    // that merely contain such a part from counting.
    static const QRegularExpression switchOff(
        QStringLiteral("^S(\\.[0-9]|[0-9]{2})(R[0-9]{4})?\r$"));
    QList<qint64> times;
    for (const LogLine &line : simulatorLog())
        if (line.direction == QLatin1String("RX") &&
            switchOff.match(QString::fromLatin1(line.bytes)).hasMatch())
            times.append(line.msecs);
    return times;
}
