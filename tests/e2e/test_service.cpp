// The monitor as a system service: no display variable at all, the real program against the UPS
// simulator, read through --service --status, the power-off a recorder.
#include "MonitorHarness.h"
#include "NutServer.h"
#include "support/FakeLogind.h"
#include "support/FakeLogindSessions.h"
#include "support/FileBytes.h"
#include "support/NoiseBytes.h"
#include "support/PrivateSessionBus.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include <QDateTime>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// COM1; 8 s of battery, 3 s once low; alerts from the first second; "S01".
const QByteArray kSettingsShortBattery = "1,0,8,0,3,1,30,1,2,0,\"\",0\r\n";
// COM1; 10 min of battery, so no countdown ends within a test.
const QByteArray kSettingsLongBattery = "1,10,0,3,0,2,30,2,2,0,\"\",0\r\n";

// systemd's end of the monitor's notification socket from its next start, with a watchdog of one
// second: one datagram a message, read as they come, as systemd does (sd_notify waits while the
// socket's queue of ten is full).
class NotifySocket
{
public:
    explicit NotifySocket(MonitorHarness &h)
        : m_path(QFile::encodeName(h.folder() + QStringLiteral("/notify")))
    {
        h.setMonitorEnvironment(QStringLiteral("NOTIFY_SOCKET"), QString::fromLocal8Bit(m_path));
        h.setMonitorEnvironment(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("1000000"));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (size_t(m_path.size()) >= sizeof addr.sun_path || ::pipe2(m_stop, O_CLOEXEC) != 0)
            return;
        std::memcpy(addr.sun_path, m_path.constData(), size_t(m_path.size()));
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd >= 0)
            m_reader = std::thread([this] { read(); });
    }
    ~NotifySocket()
    {
        if (m_reader.joinable()) {
            ::close(m_stop[1]);
            m_reader.join();
        } else if (m_stop[1] >= 0) {
            ::close(m_stop[1]);
        }
        for (int fd : {m_fd, m_stop[0]})
            if (fd >= 0)
                ::close(fd);
    }
    NotifySocket(const NotifySocket &) = delete;
    NotifySocket &operator=(const NotifySocket &) = delete;

    bool isValid() const { return m_fd >= 0; }
    // What has come since the last call.
    QStringList receive()
    {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_messages, {});
    }

private:
    void read()
    {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        char buffer[256];
        while (::poll(fds, 2, -1) >= 0 && fds[1].revents == 0) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                continue;
            const std::lock_guard lock(m_mutex);
            m_messages << QString::fromUtf8(buffer, int(n));
        }
    }

    QByteArray m_path;
    int m_fd = -1;
    int m_stop[2] = {-1, -1}; // closing the write end ends the reader
    std::thread m_reader;
    std::mutex m_mutex;
    QStringList m_messages;
};

QByteArray processMaps(qint64 pid)
{
    return readFileBytes(QStringLiteral("/proc/%1/maps").arg(pid));
}

// The monitor's standard error, captured from its next start, taken for the journal's stream
// (JOURNAL_STREAM names the file's device and inode): each line then carries its "<N>".
bool captureAsJournal(MonitorHarness &h)
{
    h.captureMonitorErrors();
    // The captured file is appended to, so it keeps the inode it has now.
    const QByteArray path = QFile::encodeName(h.folder() + QStringLiteral("/monitor-stderr"));
    struct stat st
    {
    };
    if (!QFile(QString::fromLocal8Bit(path)).open(QIODevice::WriteOnly) ||
        ::stat(path.constData(), &st) != 0)
        return false;
    h.setMonitorEnvironment(
        QStringLiteral("JOURNAL_STREAM"),
        QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino)));
    return true;
}

// Runs the shutdown hook on the service's flag: its own write to the UPS line, its wait and its
// reboot recorded, the kernel log a file (hook-kmsg). Returns the record.
QByteArray runHookOnFlag(const MonitorHarness &h, const QString &action)
{
    const QString record = h.folder() + QStringLiteral("/hook-calls");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTREL_SHUTDOWN_FLAG_DIR"), h.runtimeFolder());
    env.insert(QStringLiteral("KESTREL_SHUTDOWN_KMSG"), h.folder() + QStringLiteral("/hook-kmsg"));
    for (const char *step : {"SLEEP", "REBOOT"}) {
        const QString name = QString::fromLatin1(step).toLower();
        const QString tool = h.folder() + QLatin1Char('/') + name;
        if (writeShellScript(tool,
                             QStringLiteral("echo %1 \"$@\" >>\"%2\"\n").arg(name, record).toUtf8())
                .isEmpty())
            return {};
        env.insert(QStringLiteral("KESTREL_SHUTDOWN_") + QLatin1String(step), tool);
    }
    QProcess hook;
    hook.setProcessEnvironment(env);
    hook.start(QStringLiteral("sh"), {QStringLiteral(KESTREL_SHUTDOWN_HOOK), action});
    if (!hook.waitForFinished(10000) || hook.exitCode() != 0)
        return {};
    return readFileBytes(record, "(nothing)");
}

} // namespace

class Service : public QObject
{
    Q_OBJECT
private slots:
    void pollsAndAnswersStatusWithoutADisplay();
    void anUnreadableSettingsFileIsLoggedOnce_data();
    void anUnreadableSettingsFileIsLoggedOnce();
    void tellsSystemdItIsReadyAndFeedsTheWatchdog();
    void checkShutdownSaysWhenTheUpsHearsItsSwitchOff_data();
    void checkShutdownSaysWhenTheUpsHearsItsSwitchOff();
    void aMainsFailurePowersOffAndLeavesTheSwitchOffToTheHook_data();
    void aMainsFailurePowersOffAndLeavesTheSwitchOffToTheHook();
    void aMainsFailurePowersOffThroughLogind();
    void whileLogindTakesItsTimeThePeersAndTheWatchdogAreServed();
    void theJournalHoldsWhatTheLogHolds_data();
    void theJournalHoldsWhatTheLogHolds();
    void eachJournalLineHasItsPriority_data();
    void eachJournalLineHasItsPriority();
    void aUpsLineThatIsNotThereAtTheStartIsTakenWhenItComesUp();
    void theNetworkServerListensWhereTheFileReadSaysSo_data();
    void theNetworkServerListensWhereTheFileReadSaysSo();
    void aDesktopFollowsTheServiceAndEndsItsSessionBeforeItsPowerOff();
    void aDesktopFollowsAServiceThatStartsLaterAndTakesOverWhenItGoes();
    void aRefusedPowerOffKeepsWatchingUntilMainsIsBack();
    void aPowerOffAskedAgainSwitchesTheUpsOffOnlyOnceAccepted();
    void aRestartDuringAnOutageGoesOnWithTheCount_data();
    void aRestartDuringAnOutageGoesOnWithTheCount();
    void aHibernateKeepsTheSessionAndAWakeOnBatteryPowersOff();
};

void Service::pollsAndAnswersStatusWithoutADisplay()
{
    MonitorHarness h;
    h.useServiceMode();
    QVERIFY(h.startConnected(kSettingsLongBattery));
    QVERIFY(h.waitForPolls(2, 8s));
    const QHash<QString, QString> s = h.status();
    QCOMPARE(s.value(QStringLiteral("Timer1.enabled")), QStringLiteral("1"));

    // The window libraries are not even mapped.
    const QByteArray maps = processMaps(h.monitorPid());
    QVERIFY(maps.contains("libQt6Core"));
    QVERIFY(!maps.contains("libQt6Widgets"));
    QVERIFY(!maps.contains("libQt6Gui"));

    // The socket is in the unit's runtime folder.
    QVERIFY(QFile::exists(h.runtimeFolder() + QStringLiteral("/kestrel-monitor")));
    QVERIFY(h.readFile(QStringLiteral("System.log")).contains("Program start"));
    QCOMPARE(h.terminateMonitor(), 0);
    QVERIFY(h.readFile(QStringLiteral("System.log")).contains("Program end"));
    QCOMPARE(h.powerOffCalls(), QStringList());
}

void Service::anUnreadableSettingsFileIsLoggedOnce_data()
{
    QTest::addColumn<QByteArray>("settings"); // none when null
    QTest::addColumn<QString>("why");
    QTest::newRow("none") << QByteArray() << "no such file";
    const QByteArray noise = noiseBytes();
    QTest::newRow("64 KiB of noise") << noise << "field 1 (UpsPort) is not a 16-bit number";
}

// Every setting is 0 then, the battery time too: the log and the journal say so, once, and the
// run goes on watching the UPS.
void Service::anUnreadableSettingsFileIsLoggedOnce()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, why);
    MonitorHarness h;
    h.useServiceMode();
    h.captureMonitorErrors();
    if (!settings.isNull())
        QVERIFY(h.writeFile(QStringLiteral("Kestrel.ini"), settings));
    QVERIFY(h.startSimulator());
    QVERIFY(h.startMonitorConnected());
    QVERIFY(h.waitForPolls(2, 8s));
    QCOMPARE(h.terminateMonitor(), 0);

    const QByteArray told =
        QStringLiteral("Settings file Kestrel.ini unreadable (%1/Kestrel.ini: %2): in force now: "
                       "UPS port searched among COM1 to COM4, battery time 0 s, ")
            .arg(h.programFolder(), why)
            .toUtf8();
    const QByteArray log = h.readFile(QStringLiteral("System.log"));
    QVERIFY2(log.count(told) == 1, log.constData());
    QCOMPARE(log.count("Kestrel.ini unreadable"), 1);
    QVERIFY(log.contains("the first mains failure shuts the computer down at once."));
    QCOMPARE(h.monitorErrors().count("kestrel-monitor: " + told), 1);
    QCOMPARE(h.monitorErrors().count("Kestrel.ini unreadable"), 1);
}

void Service::tellsSystemdItIsReadyAndFeedsTheWatchdog()
{
    MonitorHarness h;
    h.useServiceMode();
    NotifySocket systemd(h);
    QVERIFY(systemd.isValid());
    QVERIFY(h.startConnected(kSettingsLongBattery));

    QStringList messages;
    // Pinged twice a second for a one-second watchdog.
    QTRY_VERIFY_WITH_TIMEOUT(
        (messages += systemd.receive(), messages.count(QStringLiteral("WATCHDOG=1")) >= 3), 5000);
    QCOMPARE(messages.value(0), QStringLiteral("READY=1"));
    QCOMPARE(h.terminateMonitor(), 0);
    messages += systemd.receive();
    QCOMPARE(messages.last(), QStringLiteral("STOPPING=1"));
}

void Service::checkShutdownSaysWhenTheUpsHearsItsSwitchOff_data()
{
    QTest::addColumn<bool>("runtimeFolder");
    QTest::addColumn<bool>("hook");
    QTest::addColumn<QString>("line"); // %H the hook, %R the runtime folder

    QTest::newRow("hook and flag folder")
        << true << true
        << "UPS switch-off sent: by %H once the file systems are read-only (flag in %R)";
    QTest::newRow("no runtime folder")
        << false << true
        << "UPS switch-off sent: as soon as the power-off is accepted (%R is not a folder this "
           "user may write to)";
    QTest::newRow("no shutdown hook")
        << true << false
        << "UPS switch-off sent: as soon as the power-off is accepted (no shutdown hook %H)";
}

void Service::checkShutdownSaysWhenTheUpsHearsItsSwitchOff()
{
    QFETCH(bool, runtimeFolder);
    QFETCH(bool, hook);
    QFETCH(QString, line);
    MonitorHarness h;
    const QString hookPath =
        hook ? QStringLiteral(KESTREL_SHUTDOWN_HOOK) : h.folder() + QStringLiteral("/no-such-hook");
    h.useServiceMode(hookPath);
    if (!runtimeFolder)
        QVERIFY(QDir(h.runtimeFolder()).removeRecursively());
    h.writeSettings(kSettingsShortBattery);
    QProcess check;
    check.setProcessEnvironment(h.monitorEnvironment());
    check.start(QStringLiteral(KESTREL_MONITOR_EXE),
                h.monitorArguments({QStringLiteral("--check-shutdown")}));
    QVERIFY(check.waitForFinished(20000));
    const QString out = QString::fromUtf8(check.readAllStandardOutput());
    QCOMPARE(check.exitCode(), 0); // the power-off is the recorder
    const QStringList lines = out.split(u'\n');
    QVERIFY2(lines.size() > 1, qPrintable(out));
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("UPS switch-off command: S01 on COM1")),
             qPrintable(out));
    QCOMPARE(lines.at(1), QString(line)
                              .replace(QStringLiteral("%H"), hookPath)
                              .replace(QStringLiteral("%R"), h.runtimeFolder()));
    // The service's closer is optional: none is nothing to mend.
    QVERIFY2(lines.at(2).startsWith(QStringLiteral("Application closer: ")), qPrintable(out));
    QVERIFY2(!lines.at(3).startsWith(QStringLiteral("To do:")), qPrintable(out));
    // logind answers for its caller alone: root is told whose answer it got.
    QCOMPARE(lines.contains(QStringLiteral("To do: run `sudo -u kestrel kestrel-monitor-service "
                                           "--check-shutdown` for the service's own answer.")),
             ::geteuid() == 0);
}

void Service::aMainsFailurePowersOffAndLeavesTheSwitchOffToTheHook_data()
{
    QTest::addColumn<bool>("runtimeFolder");
    QTest::addColumn<bool>("hook"); // the systemd-shutdown hook is installed
    QTest::addColumn<int>(
        "sentOnTheLine");               // how often the UPS heard its switch-off from the service
    QTest::addColumn<int>("returnMin"); // [Wake] UpsReturnMin: "S01R0002" for 2

    QTest::newRow("flag in the runtime folder") << true << true << 0 << 0;
    // Nowhere to leave it, or nobody to read it: the UPS hears it at once, as from the desktop
    // program.
    QTest::newRow("no runtime folder") << false << true << 1 << 0;
    QTest::newRow("no shutdown hook") << true << false << 1 << 0;
    // The switch-off that comes back by itself; the desktop program's case sends it on the line.
    QTest::newRow("the UPS's return in the flag") << true << true << 0 << 2;
}

void Service::aMainsFailurePowersOffAndLeavesTheSwitchOffToTheHook()
{
    QFETCH(bool, runtimeFolder);
    QFETCH(bool, hook);
    QFETCH(int, sentOnTheLine);
    QFETCH(int, returnMin);
    const QByteArray command = returnMin == 0
                                   ? QByteArray("S01")
                                   : "S01R" + QByteArray::number(returnMin).rightJustified(4, '0');
    MonitorHarness h;
    if (returnMin != 0) {
        QFile platform(h.programFolder() + QStringLiteral("/platform.ini"));
        QVERIFY(platform.open(QIODevice::Append));
        platform.write("[Wake]\r\nUpsReturnMin=" + QByteArray::number(returnMin) + "\r\n");
    }
    if (hook)
        h.useServiceMode();
    else
        h.useServiceMode(h.folder() + QStringLiteral("/no-such-hook"));
    if (!runtimeFolder)
        QVERIFY(QDir(h.runtimeFolder()).removeRecursively());
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettingsShortBattery));

    h.simulatorCommand("mains-fail");
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 20000);
    QCOMPARE(h.closerRuns().size(), 1);
    // The switch-off is arranged once the power-off request has been accepted, that is once
    // the recorder has ended.
    QFile flag(h.runtimeFolder() + QStringLiteral("/ups-switch-off"));
    QTRY_VERIFY_WITH_TIMEOUT(flag.exists() || h.upsReceived(command + '\r') > 0, 5000);
    QCOMPARE(h.upsReceived(command + '\r'), sentOnTheLine);
    QCOMPARE(flag.exists(), sentOnTheLine == 0);
    if (flag.exists()) {
        QVERIFY(flag.open(QIODevice::ReadOnly));
        QCOMPARE(flag.readAll(),
                 "command=" + command + "\nport=" + QFile::encodeName(h.folder()) + "/ups-line\n");
        // The hook at the end of the shutdown: the UPS hears it on its line, and the kernel's
        // log, which the next boot's journal shows, says so.
        QCOMPARE(runHookOnFlag(h, QStringLiteral("poweroff")), "sleep 75\nreboot\n");
        QTRY_COMPARE(h.upsReceived(command + '\r'), 1);
        const QByteArray line = QFile::encodeName(h.folder()) + "/ups-line";
        QCOMPARE(h.readFile(QStringLiteral("hook-kmsg")),
                 "<5>kestrel-monitor: UPS told to switch off (" + command + " on " + line +
                     "); waiting 75 s for it\n"
                     "<4>kestrel-monitor: still running 75 s after the switch-off: mains came back "
                     "first; rebooting\n");
    }
    // What the alert and the notifications would have shown is in the log.
    const QByteArray log = h.readFile(QStringLiteral("System.log"));
    QVERIFY2(log.contains("System Will Shutdown After"), log.constData());
    QVERIFY(log.contains("AC fail"));
    QVERIFY(log.contains("System shutdown"));
    QCOMPARE(h.terminateMonitor(), 0);
}

// The power-off as an installed service makes it: through logind on the system bus, here a bus of
// the test's own whose logind records the call and powers nothing off.
void Service::aMainsFailurePowersOffThroughLogind()
{
    LogindOnItsOwnBus own;
    QVERIFY(own.isValid());
    MonitorHarness h;
    own.logind.powerOffRecord = h.folder() + QStringLiteral("/logind-power-offs");
    h.useServiceMode();
    QVERIFY(h.powerOffThroughLogind(own.bus.address()));
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettingsShortBattery));
    // The sleep lock is the service's while it runs.
    QTRY_VERIFY(own.logind.lockReadEnd >= 0);
    const int sleepLock = own.logind.lockReadEnd;
    QVERIFY(!hungUp(sleepLock));

    h.simulatorCommand("mains-fail");
    const auto powerOffs = [&h] {
        QList<QByteArray> calls = h.readFile(QStringLiteral("logind-power-offs")).split('\n');
        calls.removeAll(QByteArray());
        return calls;
    };
    QTRY_COMPARE_WITH_TIMEOUT(powerOffs().size(), 1, 20000);
    const QList<QByteArray> call = powerOffs().first().split(' ');
    QCOMPARE(call.value(1), QByteArray("interactive=0")); // never a password prompt
    QCOMPARE(h.closerRuns().size(), 1);
    QVERIFY(h.closerEnds().value(0) <= call.value(0).toLongLong());
    // The switch-off left to the hook, once logind took the power-off.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(h.runtimeFolder() + QStringLiteral("/ups-switch-off")),
                             5000);
    QCOMPARE(h.upsReceived("S01\r"), 0);
    QVERIFY(h.powerOffCalls().isEmpty());
    QCOMPARE(h.terminateMonitor(), 0);
    QCOMPARE(powerOffs().size(), 1);
    QVERIFY(hungUp(sleepLock));
}

// logind answers the power-off late (busy stopping other things, say): the service goes on
// serving its peers and feeding systemd's watchdog meanwhile, and arranges the UPS's switch-off
// only once the answer has come.
void Service::whileLogindTakesItsTimeThePeersAndTheWatchdogAreServed()
{
    MonitorHarness h;
    h.useServiceMode();
    LogindOnItsOwnBus own(3s);
    QVERIFY(own.isValid());
    own.logind.powerOffRecord = h.folder() + QStringLiteral("/logind-power-offs");
    QVERIFY(h.powerOffThroughLogind(own.bus.address()));
    const quint16 port = NutServer::freeLoopbackPort();
    QFile platform(h.programFolder() + QStringLiteral("/platform.ini"));
    QVERIFY(platform.open(QIODevice::Append));
    platform.write(QStringLiteral("[Network]\r\nListen=127.0.0.1:%1\r\n").arg(port).toUtf8());
    platform.close();
    NotifySocket systemd(h);
    QVERIFY(systemd.isValid());
    QVERIFY(h.startConnected(kSettingsShortBattery));
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(peer.waitForConnected(3000));

    h.simulatorCommand("mains-fail");
    QTRY_VERIFY_WITH_TIMEOUT(!h.readFile(QStringLiteral("logind-power-offs")).isEmpty(), 20000);
    // logind has the request: for the next seconds the service waits for its answer.
    QElapsedTimer waiting;
    waiting.start();
    systemd.receive();
    int pings = 0;
    const QString flag = h.runtimeFolder() + QStringLiteral("/ups-switch-off");
    while (waiting.elapsed() < 2000) {
        QElapsedTimer asked;
        asked.start();
        peer.write("LIST UPS\n");
        QByteArray reply;
        while (!reply.endsWith("END LIST UPS\n") && peer.waitForReadyRead(5000))
            reply += peer.readAll();
        const qint64 took = asked.elapsed();
        QVERIFY2(reply.startsWith("BEGIN LIST UPS\n"), reply.constData());
        QVERIFY2(took < 100, qPrintable(QStringLiteral("LIST UPS took %1 ms").arg(took)));
        pings += int(systemd.receive().count(QStringLiteral("WATCHDOG=1")));
        QTest::qWait(200);
    }
    // Twice a second for a one-second watchdog.
    QVERIFY2(pings >= 3, qPrintable(QString::number(pings)));
    QVERIFY(!QFile::exists(flag));

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(flag), 5000);
    QCOMPARE(own.logind.powerOffs, QList<bool>{false});
    QCOMPARE(h.terminateMonitor(), 0);
}

void Service::theJournalHoldsWhatTheLogHolds_data()
{
    QTest::addColumn<bool>("logWritable");
    QTest::addColumn<bool>("closer"); // exit.exe, the machine's pre-shutdown hook, is there
    QTest::newRow("System.log written") << true << true;
    // A folder where the log should be: its records reach the journal all the same. A machine
    // without a pre-shutdown hook goes on to its power-off at once.
    QTest::newRow("System.log not writable, no closer") << false << false;
}

void Service::theJournalHoldsWhatTheLogHolds()
{
    QFETCH(bool, logWritable);
    QFETCH(bool, closer);
    MonitorHarness h;
    h.useServiceMode();
    h.captureMonitorErrors();
    if (!logWritable)
        QVERIFY(QDir(h.folder()).mkdir(QStringLiteral("System.log")));
    if (closer)
        QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettingsShortBattery));
    h.simulatorCommand("mains-fail");
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 20000);
    QCOMPARE(h.terminateMonitor(), 0);

    const QByteArray errors = h.monitorErrors();
    QStringList echoed;
    for (const QByteArray &line : errors.split('\n')) {
        if (line.startsWith("kestrel-monitor: "))
            echoed << QString::fromUtf8(line.mid(int(qstrlen("kestrel-monitor: "))));
    }
    const QStringList logged =
        logWritable ? logTexts(h.readFile(QStringLiteral("System.log"))) : QStringList{};
    // The sequence's own records, which no window shows, are among them.
    for (const QString &text : {QStringLiteral("AC fail"), QStringLiteral("System shutdown")}) {
        QVERIFY2(echoed.contains(text), errors.constData());
        QCOMPARE(logged.contains(text), logWritable);
    }
    // Every record of the log, in its order.
    qsizetype at = 0;
    for (const QString &text : logged) {
        at = echoed.indexOf(text, at);
        QVERIFY2(at >= 0,
                 qPrintable(text + QStringLiteral(" missing from: ") + QString::fromUtf8(errors)));
        ++at;
    }
    QCOMPARE(errors.count("System.log cannot be written"), logWritable ? 0 : 1);
    QCOMPARE(h.closerRuns().size(), closer ? 1 : 0);
    QCOMPARE(echoed.count(QStringLiteral("No application closer at %1/exit.exe: nothing to close "
                                         "first")
                              .arg(h.folder())),
             closer ? 0 : 1);
}

void Service::eachJournalLineHasItsPriority_data()
{
    QTest::addColumn<bool>("journal"); // JOURNAL_STREAM names the captured standard error
    QTest::newRow("standard error is the journal") << true;
    // A terminal, or a file: the program's name, not a priority, starts each line.
    QTest::newRow("no journal") << false;
}

// A port missing at the start, a mains failure and a refused power-off, as the journal files them
// (journalctl -p warning): each line's priority from its "<N>", and no name of ours repeated
// after the journal's own.
void Service::eachJournalLineHasItsPriority()
{
    QFETCH(bool, journal);
    LogindOnItsOwnBus own;
    QVERIFY(own.isValid());
    own.logind.answer = FakeLogind::Answer::Refuse;
    MonitorHarness h;
    h.useServiceMode();
    h.captureMonitorErrors();
    QVERIFY(h.powerOffThroughLogind(own.bus.address()));
    if (journal)
        QVERIFY(captureAsJournal(h));
    else
        h.setMonitorEnvironment(QStringLiteral("JOURNAL_STREAM"), QString());
    h.writeSettings(kSettingsShortBattery);
    QVERIFY(h.startMonitor()); // COM1's device is not there yet
    QVERIFY(h.startSimulator());
    QVERIFY(h.waitForStatus(isConnected, 10s));
    h.simulatorCommand("mains-fail");
    QTRY_VERIFY_WITH_TIMEOUT(h.monitorErrors().contains("Power-off refused"), 20000);
    QCOMPARE(h.terminateMonitor(), 0);

    const QByteArray errors = h.monitorErrors();
    QHash<QString, int> priorities; // the first priority of each text
    for (const QByteArray &line : errors.split('\n')) {
        if (line.isEmpty())
            continue;
        QVERIFY2(!line.mid(3).contains("kestrel-monitor:"), line.constData());
        if (!journal) {
            QVERIFY2(line.startsWith("kestrel-monitor: "), line.constData());
            priorities.insert(QString::fromUtf8(line.mid(int(qstrlen("kestrel-monitor: ")))), 0);
            continue;
        }
        QVERIFY2(line.size() > 3 && line[0] == '<' && line[1] >= '3' && line[1] <= '6' &&
                     line[2] == '>',
                 line.constData());
        const QString text = QString::fromUtf8(line.mid(3));
        if (!priorities.contains(text))
            priorities.insert(text, line[1] - '0');
    }
    const auto priorityOf = [&priorities](const QString &start) {
        for (auto it = priorities.cbegin(); it != priorities.cend(); ++it)
            if (it.key().startsWith(start))
                return it.value();
        return -1;
    };
    const int err = 3, warning = 4, notice = 5, info = 6, none = 0;
    const QList<std::pair<QString, int>> expected = {
        {QStringLiteral("Program start"), info},
        {QStringLiteral("UPS line not open (COM1"), warning},
        {QStringLiteral("UPS line COM1 open: the UPS is read from now on"), info},
        {QStringLiteral("AC fail"), notice},
        {QStringLiteral("System shutdown"), notice},
        // Asked again while mains is failed, but the battery may run out first.
        {QStringLiteral("Power-off refused: "), err},
    };
    for (const auto &[start, priority] : expected)
        QVERIFY2(priorityOf(start) == (journal ? priority : none),
                 qPrintable(start + QStringLiteral(": ") + QString::fromUtf8(errors)));
}

void Service::aUpsLineThatIsNotThereAtTheStartIsTakenWhenItComesUp()
{
    MonitorHarness h;
    h.useServiceMode();
    QVERIFY(h.installRecordingCloser());
    h.writeSettings(kSettingsShortBattery);
    // COM1's device does not exist yet, as a USB adapter not up at boot.
    QVERIFY(h.startMonitor());
    QHash<QString, QString> s = h.status();
    QCOMPARE(s.value(QStringLiteral("UpsLineOpen")), QStringLiteral("0"));
    QCOMPARE(s.value(QStringLiteral("Timer1.enabled")), QStringLiteral("1"));
    QVERIFY(!isConnected(s));
    const QString notOpen = QStringLiteral("UPS line not open (COM1 (%1/ups-line): no such "
                                           "device): it is tried again at each poll")
                                .arg(h.folder());
    QVERIFY2(logTexts(h.readFile(QStringLiteral("System.log"))).contains(notOpen),
             h.readFile(QStringLiteral("System.log")).constData());

    // The device comes up: a later poll opens it, and the service protects from then on.
    QVERIFY(h.startSimulator());
    QVERIFY(h.waitForStatus(isConnected, 10s));
    QCOMPARE(h.status().value(QStringLiteral("UpsLineOpen")), QStringLiteral("1"));
    const QStringList texts = logTexts(h.readFile(QStringLiteral("System.log")));
    QCOMPARE(texts.count(notOpen), 1);
    QCOMPARE(texts.count(QStringLiteral("UPS line COM1 open: the UPS is read from now on")), 1);
    h.simulatorCommand("mains-fail");
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 20000);
    QCOMPARE(h.closerRuns().size(), 1);
    QCOMPARE(h.terminateMonitor(), 0);
}

void Service::theNetworkServerListensWhereTheFileReadSaysSo_data()
{
    QTest::addColumn<bool>("inProgramFolder"); // a platform.ini there as well as in /etc's

    // Its COM1 and its listen address from /etc/kestrel-monitor alike.
    QTest::newRow("only in /etc/kestrel-monitor") << false;
    // The program folder's is read, whole; the service says so, once.
    QTest::newRow("in both folders") << true;
}

void Service::theNetworkServerListensWhereTheFileReadSaysSo()
{
    QFETCH(bool, inProgramFolder);
    MonitorHarness h;
    h.useServiceMode();
    h.captureMonitorErrors();
    const quint16 etcPort = NutServer::freeLoopbackPort();
    quint16 ownPort = NutServer::freeLoopbackPort();
    while (ownPort == etcPort)
        ownPort = NutServer::freeLoopbackPort();
    const auto listenOn = [](quint16 port) {
        return "[Network]\r\nListen=127.0.0.1:" + QByteArray::number(port) + "\r\n";
    };
    if (const QString why = h.useServiceConfigFolder(listenOn(etcPort)); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString ownFile = h.programFolder() + QStringLiteral("/platform.ini");
    if (inProgramFolder)
        QVERIFY(h.writeFile(QStringLiteral("platform.ini"),
                            readFileBytes(ownFile) + listenOn(ownPort)));
    else
        QVERIFY(QFile::remove(ownFile));
    QVERIFY(h.startConnected(kSettingsLongBattery));

    const quint16 served = inProgramFolder ? ownPort : etcPort;
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, served);
    QVERIFY2(client.waitForConnected(3000), qPrintable(client.errorString()));
    client.write("LIST UPS\n");
    QByteArray reply;
    while (!reply.contains("END LIST UPS") && client.waitForReadyRead(3000))
        reply += client.readAll();
    QVERIFY2(reply.startsWith("BEGIN LIST UPS\nUPS kestrel "), reply.constData());
    if (inProgramFolder) {
        QTcpSocket unread;
        unread.connectToHost(QHostAddress::LocalHost, etcPort);
        QVERIFY(!unread.waitForConnected(1000));
    }

    const QByteArray notice = "platform.ini read from " + QFile::encodeName(ownFile) +
                              "; /etc/kestrel-monitor/platform.ini is not read while that one "
                              "exists";
    QCOMPARE(h.readFile(QStringLiteral("System.log")).count(notice), inProgramFolder ? 1 : 0);
    QCOMPARE(h.monitorErrors().count(notice), inProgramFolder ? 1 : 0);
    QCOMPARE(h.terminateMonitor(), 0);
}

void Service::aDesktopFollowsTheServiceAndEndsItsSessionBeforeItsPowerOff()
{
    MonitorHarness service;
    service.useServiceMode();
    QVERIFY(service.installRecordingCloser());
    QVERIFY(service.startConnected(kSettingsShortBattery));

    // The desktop's own serial port has no UPS: all it shows comes from the service. Its own
    // settings give the battery ten minutes; the service's, which it runs on, eight seconds.
    MonitorHarness desktop;
    desktop.writeSettings(kSettingsLongBattery);
    QVERIFY(desktop.installRecordingCloser(1500ms));
    desktop.setMonitorEnvironment(QStringLiteral("KESTREL_SERVICE_SOCKET"),
                                  service.serviceSocket());
    // logind, for the desktop's session end: a recorder on a bus of the test's own.
    PrivateSessionBus bus;
    QVERIFY(bus.isValid());
    FakeLogindSessions logind;
    QVERIFY(logind.registerOn(bus.connect(QStringLiteral("logind"))));
    desktop.setMonitorEnvironment(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    QVERIFY(desktop.startMonitorConnected());

    // What the desktop's settings dialog shows: the service's own settings and files.
    QLocalSocket peer;
    peer.connectToServer(service.serviceSocket());
    QVERIFY(peer.waitForConnected(5000));
    peer.write("LIST SETTING kestrel\n");
    QByteArray settings;
    QTRY_VERIFY((settings += peer.readAll()).endsWith("END LIST SETTING kestrel\n"));
    QVERIFY2(settings.contains("SETTING kestrel battery.life.sec \"8\"\n"), settings.constData());
    QVERIFY(settings.contains("SETTING kestrel file.settings \"" +
                              QFile::encodeName(service.folder()) + "/Kestrel.ini\"\n"));
    QVERIFY(settings.contains("SETTING kestrel phone.set \"0\"\n"));
    peer.disconnectFromServer();

    service.simulatorCommand("mains-fail");
    QHash<QString, QString> last;
    const auto countingTheServiceSeconds = [](const QHash<QString, QString> &s) {
        const int seconds = s.value(QStringLiteral("CountdownSeconds")).toInt();
        return mainsFailed(s) && seconds > 0 && seconds <= 8;
    };
    QVERIFY2(desktop.waitForStatus(countingTheServiceSeconds, 10s, &last),
             qPrintable(last.value(QStringLiteral("lblAc")) + u' ' +
                        last.value(QStringLiteral("CountdownSeconds"))));

    // The service's sequence tells the desktop, which closes the session's applications, then
    // ends its own session and logs out; the service powers off only then, and the desktop
    // never does.
    QTRY_COMPARE_WITH_TIMEOUT(service.powerOffCalls().size(), 1, 30000);
    QCOMPARE(desktop.closerEnds().size(), 1);
    QCOMPARE(logind.askedForPids, QList<uint>{uint(desktop.monitorPid())});
    QCOMPARE(logind.session.terminated.size(), 1);
    const qint64 closerEnd = desktop.closerEnds()[0];
    const qint64 sessionEnd = logind.session.terminated[0];
    const qint64 powerOff = service.powerOffTimes()[0];
    QVERIFY2(closerEnd <= sessionEnd && sessionEnd <= powerOff,
             qPrintable(QStringLiteral("closer end %1 ms, session end %2 ms, power-off %3 ms")
                            .arg(closerEnd % 100000)
                            .arg(sessionEnd % 100000)
                            .arg(powerOff % 100000)));
    QCOMPARE(desktop.powerOffCalls(), QStringList());
    const QByteArray log = desktop.readFile(QStringLiteral("System.log"));
    QVERIFY(log.contains("Session end asked for"));
    QVERIFY(log.contains("The service on this machine powers it off"));
    QCOMPARE(service.terminateMonitor(), 0);
}

void Service::aDesktopFollowsAServiceThatStartsLaterAndTakesOverWhenItGoes()
{
    MonitorHarness service;
    service.useServiceMode();
    // The desktop on a UPS line of its own, the service on another.
    MonitorHarness desktop;
    desktop.setMonitorEnvironment(QStringLiteral("KESTREL_SERVICE_SOCKET"),
                                  service.serviceSocket());
    QVERIFY(desktop.startConnected(kSettingsLongBattery));
    const qint64 pid = desktop.monitorPid();
    const auto portLine = [](const QString &line) {
        return [line](const QHash<QString, QString> &s) {
            return s.value(QStringLiteral("Label14")) == line && isConnected(s);
        };
    };
    QVERIFY(desktop.waitForStatus(portLine(QStringLiteral("UPS Install on:Com1")), 5s));

    QVERIFY(service.startConnected(kSettingsLongBattery));
    QHash<QString, QString> last;
    QVERIFY2(desktop.waitForStatus(portLine(QStringLiteral("UPS Install on:kestrel@localhost")),
                                   20s, &last),
             qPrintable(last.value(QStringLiteral("Label14"))));
    // The same process, started again on the service's UPS: its own line is free.
    QCOMPARE(desktop.monitorPid(), pid);
    QVERIFY(desktop.readFile(QStringLiteral("System.log"))
                .contains("A service runs on this machine: following it"));

    QCOMPARE(service.terminateMonitor(), 0);
    QVERIFY2(desktop.waitForStatus(portLine(QStringLiteral("UPS Install on:Com1")), 25s, &last),
             qPrintable(last.value(QStringLiteral("Label14"))));
    QVERIFY(desktop.readFile(QStringLiteral("System.log"))
                .contains("The service on this machine has gone: monitoring the UPS alone"));
    QCOMPARE(desktop.terminateMonitor(), 0);
    QCOMPARE(desktop.powerOffCalls(), QStringList());
}

namespace {

int countdownSeconds(const QHash<QString, QString> &s)
{
    return s.value(QStringLiteral("CountdownSeconds")).toInt();
}

QString phase(const QHash<QString, QString> &s)
{
    return s.value(QStringLiteral("ShutdownPhase"));
}

} // namespace

// A refused power-off is no end of the watch: the service reads the UPS on, asks again each
// (here) second, and says where it stands in --status and to systemd; mains back calls it off,
// and the next outage shuts down as the first would have.
void Service::aRefusedPowerOffKeepsWatchingUntilMainsIsBack()
{
    MonitorHarness h;
    h.useServiceMode();
    QVERIFY(captureAsJournal(h));
    h.setMonitorEnvironment(QStringLiteral("KESTREL_POWER_OFF_RETRY_MS"), QStringLiteral("1000"));
    NotifySocket systemd(h);
    QVERIFY(systemd.isValid());
    QVERIFY(h.refusePowerOff());
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettingsShortBattery));

    h.simulatorCommand("mains-fail");
    QTRY_VERIFY_WITH_TIMEOUT(h.powerOffCalls().size() >= 3, 30000);
    QVERIFY(h.waitForPolls(2, 8s));
    QHash<QString, QString> s = h.status();
    QVERIFY(mainsFailed(s));
    QCOMPARE(phase(s), QStringLiteral("refused"));
    QCOMPARE(s.value(QStringLiteral("Timer1.enabled")), QStringLiteral("1"));
    QCOMPARE(s.value(QStringLiteral("Label13")),
             QStringLiteral("Power-off refused: asked again every 1 s"));
    // At err, once, however often it is asked again.
    const QByteArray errors = h.monitorErrors();
    QCOMPARE(errors.count("Power-off refused"), 1);
    QVERIFY2(errors.contains("\n<3>Power-off refused: "), errors.constData());
    QCOMPARE(h.upsReceived("S01\r"), 0);
    const QString flag = h.runtimeFolder() + QStringLiteral("/ups-switch-off");
    QVERIFY(!QFile::exists(flag));
    QStringList told = systemd.receive();
    QVERIFY2(std::any_of(told.cbegin(), told.cend(),
                         [](const QString &m) {
                             return m.startsWith(QStringLiteral("STATUS=Power-off refused (")) &&
                                    m.endsWith(QStringLiteral(
                                        "): asked for again every 1 s while mains is failed"));
                         }),
             qPrintable(told.join(u'|')));

    h.simulatorCommand("mains-normal");
    QVERIFY(h.waitForStatus(
        [](const auto &st) { return !mainsFailed(st) && phase(st) == QLatin1String("idle"); }, 10s,
        &s));
    QVERIFY(logTexts(h.readFile(QStringLiteral("System.log")))
                .contains(QStringLiteral("Mains is normal: the refused power-off is not asked for "
                                         "again, and the UPS is watched as before")));
    const qsizetype calls = h.powerOffCalls().size();
    QVERIFY(h.waitForPolls(2, 8s));
    QCOMPARE(h.powerOffCalls().size(), calls);
    QTRY_VERIFY((told += systemd.receive(),
                 told.contains(QStringLiteral("STATUS=Mains is normal: watching the UPS"))));

    // The next outage counts down again, and this time the power-off is taken.
    QVERIFY(h.acceptPowerOff());
    h.simulatorCommand("mains-fail");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(flag), 30000);
    QCOMPARE(h.closerRuns().size(), 2);
    QCOMPARE(h.powerOffCalls().size(), calls + 1);
    QCOMPARE(h.upsReceived("S01\r"), 0);
    QCOMPARE(h.terminateMonitor(), 0);
}

// logind refuses, then takes a later try: the UPS hears its switch-off once, after that one.
void Service::aPowerOffAskedAgainSwitchesTheUpsOffOnlyOnceAccepted()
{
    LogindOnItsOwnBus own;
    QVERIFY(own.isValid());
    own.logind.answer = FakeLogind::Answer::Refuse;
    MonitorHarness h;
    own.logind.powerOffRecord = h.folder() + QStringLiteral("/logind-power-offs");
    // No shutdown hook to leave it to: the UPS hears it on the line, as it is sent.
    h.useServiceMode(h.folder() + QStringLiteral("/no-such-hook"));
    QVERIFY(captureAsJournal(h));
    h.setMonitorEnvironment(QStringLiteral("KESTREL_POWER_OFF_RETRY_MS"), QStringLiteral("1000"));
    QVERIFY(h.powerOffThroughLogind(own.bus.address()));
    QVERIFY(h.startConnected(kSettingsShortBattery));
    const auto powerOffs = [&h] {
        QList<qint64> times;
        for (const QByteArray &line : h.readFile(QStringLiteral("logind-power-offs")).split('\n'))
            if (!line.isEmpty())
                times << line.split(' ').value(0).toLongLong();
        return times;
    };

    h.simulatorCommand("mains-fail");
    QTRY_VERIFY_WITH_TIMEOUT(powerOffs().size() >= 2, 30000);
    QCOMPARE(h.upsReceived("S01\r"), 0);
    QVERIFY(QMetaObject::invokeMethod(
        &own.logind, [&own] { own.logind.answer = FakeLogind::Answer::Reply; },
        Qt::BlockingQueuedConnection));

    QTRY_COMPARE_WITH_TIMEOUT(h.switchOffTimes().size(), 1, 10000);
    const QList<qint64> asked = powerOffs();
    QVERIFY2(h.switchOffTimes()[0] >= asked.last(),
             qPrintable(QStringLiteral("switch-off %1 ms after the last request")
                            .arg(h.switchOffTimes()[0] - asked.last())));
    QCOMPARE(phase(h.status()), QStringLiteral("power-off requested"));
    QTest::qWait(2000);
    QCOMPARE(powerOffs(), asked); // nothing asked after the accepted one
    QCOMPARE(h.upsReceived("S01\r"), 1);
    const QStringList texts = logTexts(h.readFile(QStringLiteral("System.log")));
    QCOMPARE(texts.count(QStringLiteral("Power-off accepted when asked again: the UPS is told to "
                                        "switch off")),
             1);
    QCOMPARE(h.monitorErrors().count("<3>Power-off refused: "), 1);
    QCOMPARE(h.terminateMonitor(), 0);
}

void Service::aRestartDuringAnOutageGoesOnWithTheCount_data()
{
    QTest::addColumn<bool>("service");
    QTest::addColumn<int>("signalNumber");
    // systemctl restart, an upgrade; the run ends in order.
    QTest::newRow("the service, stopped") << true << int(SIGTERM);
    // The watchdog's abort, or a crash: no end of the run at all.
    QTest::newRow("the service, killed") << true << int(SIGKILL);
    QTest::newRow("the desktop program, stopped") << false << int(SIGTERM);
    QTest::newRow("the desktop program, killed") << false << int(SIGKILL);
}

void Service::aRestartDuringAnOutageGoesOnWithTheCount()
{
    QFETCH(bool, service);
    QFETCH(int, signalNumber);
    MonitorHarness h;
    if (service) {
        h.useServiceMode();
        QVERIFY(captureAsJournal(h));
    }
    QVERIFY(h.startConnected(kSettingsLongBattery));
    h.simulatorCommand("mains-fail");
    QHash<QString, QString> s;
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return mainsFailed(st) && countdownSeconds(st) > 0 && countdownSeconds(st) <= 597;
        },
        15s, &s));
    const int before = countdownSeconds(s);
    QElapsedTimer since;
    since.start();
    if (signalNumber == SIGTERM)
        QCOMPARE(h.terminateMonitor(), 0);
    else
        h.crashMonitor();

    // On the same simulator, still on battery.
    QVERIFY(h.startMonitorConnected());
    QVERIFY(h.waitForStatus(
        [](const auto &st) { return mainsFailed(st) && countdownSeconds(st) > 0; }, 10s, &s));
    const int expected = before - int(since.elapsed() / 1000);
    const int after = countdownSeconds(s);
    QVERIFY2(after >= expected - 2 && after <= expected + 1,
             qPrintable(QStringLiteral("%1 s left before, %2 s now, %3 s expected")
                            .arg(before)
                            .arg(after)
                            .arg(expected)));
    const QStringList texts = logTexts(h.readFile(QStringLiteral("System.log")));
    QVERIFY2(std::any_of(texts.cbegin(), texts.cend(),
                         [](const QString &t) {
                             return t.startsWith(QStringLiteral("The outage that began at ")) &&
                                    t.endsWith(QStringLiteral(" s of battery time left"));
                         }),
             qPrintable(texts.join(u'|')));
    // systemctl stop looks the same from here: the journal says what it costs, at warning.
    const QString warning = QStringLiteral("Signal 15 during a countdown (");
    QCOMPARE(std::any_of(texts.cbegin(), texts.cend(),
                         [&](const QString &t) { return t.startsWith(warning); }),
             signalNumber == SIGTERM);
    if (service)
        QCOMPARE(h.monitorErrors().contains("\n<4>" + warning.toUtf8()), signalNumber == SIGTERM);
    QCOMPARE(h.terminateMonitor(), 0);
    QCOMPARE(h.powerOffCalls(), QStringList());
}

// Action=hibernate: logind (the fake) is asked to hibernate, nothing is closed, and the sleep
// hook finds its flag; the machine wakes on battery with no time left and powers off at once.
void Service::aHibernateKeepsTheSessionAndAWakeOnBatteryPowersOff()
{
    LogindOnItsOwnBus own;
    QVERIFY(own.isValid());
    MonitorHarness h;
    own.logind.powerOffRecord = h.folder() + QStringLiteral("/logind-calls");
    h.useServiceMode();
    h.setMonitorEnvironment(QStringLiteral("KESTREL_SLEEP_HOOK"),
                            QStringLiteral(KESTREL_SHUTDOWN_HOOK));
    QVERIFY(h.powerOffThroughLogind(own.bus.address()));
    QFile platform(h.programFolder() + QStringLiteral("/platform.ini"));
    QVERIFY(platform.open(QIODevice::Append));
    platform.write("[Shutdown]\r\nAction=hibernate\r\n");
    platform.close();
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettingsShortBattery));
    QTRY_VERIFY(own.logind.lockReadEnd >= 0);
    const auto calls = [&h] {
        QStringList asked;
        for (const QByteArray &line : h.readFile(QStringLiteral("logind-calls")).split('\n'))
            if (!line.isEmpty())
                asked << QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
        return asked;
    };

    h.simulatorCommand("mains-fail");
    QTRY_COMPARE_WITH_TIMEOUT(calls(), QStringList{QStringLiteral("Hibernate interactive=0")},
                              20000);
    QVERIFY(h.waitForStatus(
        [](const auto &st) { return phase(st) == QLatin1String("sleep requested"); }, 5s));
    QVERIFY(h.closerRuns().isEmpty());
    const QString sleepFlag = h.runtimeFolder() + QStringLiteral("/ups-switch-off-sleep");
    const QByteArray line = QFile::encodeName(h.folder()) + "/ups-line";
    QCOMPARE(readFileBytes(sleepFlag), "command=S01\nport=" + line + "\nsleep=hibernate\n");
    QCOMPARE(h.upsReceived("S01\r"), 0);

    // systemd-sleep runs the hook as the hibernate begins: the flag read once and gone.
    QProcess hook;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KESTREL_SHUTDOWN_FLAG_DIR"), h.runtimeFolder());
    env.insert(QStringLiteral("KESTREL_SHUTDOWN_WRITER"), QStringLiteral("/bin/echo"));
    env.insert(QStringLiteral("KESTREL_SHUTDOWN_KMSG"), h.folder() + QStringLiteral("/kmsg"));
    hook.setProcessEnvironment(env);
    hook.start(QStringLiteral("sh"), {QStringLiteral(KESTREL_SHUTDOWN_HOOK), QStringLiteral("pre"),
                                      QStringLiteral("hibernate")});
    QVERIFY(hook.waitForFinished(10000));
    QCOMPARE(hook.exitCode(), 0);
    QCOMPARE(hook.readAllStandardOutput(), line + " S01\n");
    QVERIFY(!QFile::exists(sleepFlag));

    // Awake, still on battery, no time left: the power-off, the closer first, no second sleep.
    QVERIFY(own.prepareForSleep(own.connection, false));
    QTRY_COMPARE_WITH_TIMEOUT(
        calls(),
        (QStringList{QStringLiteral("Hibernate interactive=0"), QStringLiteral("interactive=0")}),
        20000);
    QCOMPARE(h.closerRuns().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(h.runtimeFolder() + QStringLiteral("/ups-switch-off")),
                             5000);
    const QStringList texts = logTexts(h.readFile(QStringLiteral("System.log")));
    QVERIFY2(texts.contains(QStringLiteral("Awake on battery after the hibernate with no battery "
                                           "time left: the computer is powered off")),
             qPrintable(texts.join(u'\n')));
    QCOMPARE(h.terminateMonitor(), 0);
}

QTEST_GUILESS_MAIN(Service)
#include "test_service.moc"
