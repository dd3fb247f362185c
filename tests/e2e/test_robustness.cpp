// The real program when its surroundings go wrong: the UPS's adapter pulled out and put back,
// a program folder it cannot write, a line full of noise.
#include "MonitorHarness.h"
#include "support/NoiseBytes.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// COM1, 10 min battery, English.
const QByteArray kSettingsCom1 = "1,10,0,3,0,2,30,0,2,0,\"\",0\r\n";
// COM1; 8 s of battery, 3 s once low, the UPS told to switch off after one minute.
const QByteArray kSettingsShortBattery = "1,0,8,0,3,1,30,1,2,0,\"\",0\r\n";

constexpr qint64 kPollMs = 2000;
// About half a minute of a 2400-baud line's worth, many times over.
constexpr qint64 kFloodBytes = 6 * 1024 * 1024;

bool linkLost(const QHash<QString, QString> &s)
{
    return s.value(QStringLiteral("lblConnect")) == QStringLiteral("No conn") &&
           s.value(QStringLiteral("lblConnect.color")) == QStringLiteral("red");
}

QList<qint64> pollTimesSince(const QList<MonitorHarness::LogLine> &log, qint64 since)
{
    QList<qint64> times;
    for (const auto &line : log)
        if (line.direction == QStringLiteral("RX") && line.bytes == "Q1\r" && line.msecs >= since)
            times.append(line.msecs);
    return times;
}

qint64 longestGap(const QList<qint64> &times)
{
    qint64 gap = 0;
    for (qsizetype i = 1; i < times.size(); ++i)
        gap = qMax(gap, times[i] - times[i - 1]);
    return gap;
}

// User and system time of a process, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command's closing parenthesis, from the state (field 3) on.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble(); // utime, stime
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

qint64 residentKiB(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// A small tmpfs for one test, unmounted with it; where mounting is not allowed the test
// skips.
class TmpfsMount
{
public:
    TmpfsMount(const QString &path, const QByteArray &options) : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        m_mounted =
            ::mount("kestrel-test", m_path.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool mounted() const { return m_mounted; }
    // Root can write anywhere but on a read-only mount.
    bool makeReadOnly()
    {
        return ::mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QByteArray m_path;
    bool m_mounted = false;
};

// Fills the file system under `folder` to its last byte.
bool fillUp(const QString &folder)
{
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    while (filler.write("x", 1) == 1) {
    }
    return true;
}

} // namespace

class Robustness : public QObject
{
    Q_OBJECT
private slots:
    void anUnpluggedAdapterIsOpenedAgainWhenItReturns();
    void anUnwritableProgramFolderStopsNothing_data();
    void anUnwritableProgramFolderStopsNothing();
    void aRecordFileThatTakesNothingIsToldOnceAndSoIsItsReturn_data();
    void aRecordFileThatTakesNothingIsToldOnceAndSoIsItsReturn();
    void anUnreadablePlatformIniIsLoggedOnce_data();
    void anUnreadablePlatformIniIsLoggedOnce();
    void oneInstanceRunsOnAReadOnlyProgramFolder_data();
    void oneInstanceRunsOnAReadOnlyProgramFolder();
    void noiseOnTheLineKeepsMemoryFlat_data();
    void noiseOnTheLineKeepsMemoryFlat();
};

void Robustness::anUnpluggedAdapterIsOpenedAgainWhenItReturns()
{
    MonitorHarness h;
    QVERIFY(h.startConnected(kSettingsCom1));

    // Pulled out: the simulator's terminal closes and its link goes away.
    QVERIFY(h.stopSimulator());
    QHash<QString, QString> s;
    QVERIFY2(h.waitForStatus(linkLost, 12s, &s), qPrintable(s.value(QStringLiteral("lblConnect"))));
    QCOMPARE(s.value(QStringLiteral("Timer1.enabled")), QStringLiteral("1"));

    // With the device gone the monitor sleeps between polls: a notifier left on the dead
    // descriptor would take a whole core.
    const double cpuBefore = cpuSeconds(h.monitorPid());
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(3000);
    const double cpuUsed = cpuSeconds(h.monitorPid()) - cpuBefore;
    const double wallSeconds = double(wall.elapsed()) / 1000.0;
    QVERIFY(cpuBefore >= 0);
    qInfo("CPU while unplugged: %.2f s in %.2f s", cpuUsed, wallSeconds);
    QVERIFY2(cpuUsed < 0.25 * wallSeconds,
             qPrintable(QStringLiteral("%1 s of CPU in %2 s").arg(cpuUsed).arg(wallSeconds)));

    // Plugged back: a new terminal behind the same path.
    QVERIFY(h.startSimulator());
    const qint64 back = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(h.waitForStatus(isConnected, 10s));
    const QList<qint64> polls = pollTimesSince(h.simulatorLog(), back);
    QVERIFY(!polls.isEmpty());
    qInfo("first poll on the new device %lld ms after it appeared", polls.first() - back);
    // Opened by the next tick, or the one after on a slow machine, and polled on it at once.
    QVERIFY2(polls.first() - back <= 2 * kPollMs + 1000,
             qPrintable(QStringLiteral("first poll %1 ms after the device came back")
                            .arg(polls.first() - back)));

    const QByteArray log = h.readFile(QStringLiteral("System.log"));
    QCOMPARE(log.count("UPS line COM1 closed: the device went away"), 1);
    QCOMPARE(log.count("UPS line COM1 open again: the device is back"), 1);
    QCOMPARE(h.terminateMonitor(), 0);
}

void Robustness::anUnwritableProgramFolderStopsNothing_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("read-only folder") << true;
    QTest::newRow("full disk") << false;
}

void Robustness::anUnwritableProgramFolderStopsNothing()
{
    QFETCH(bool, readOnly);
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");

    MonitorHarness h;
    const QString folder = h.folder() + QStringLiteral("/program");
    // Unmounted before the harness removes its folder.
    TmpfsMount mount(folder, "size=256k,mode=0700");
    if (!mount.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    QVERIFY(h.useProgramFolder(folder));
    h.writeSettings(kSettingsShortBattery);
    h.captureMonitorErrors();
    if (readOnly)
        QVERIFY(mount.makeReadOnly());
    else
        QVERIFY(fillUp(folder));
    {
        QFile probe(folder + QStringLiteral("/System.log"));
        QVERIFY(!probe.open(QIODevice::Append) || probe.write("x\n", 2) != 2 || !probe.flush());
    }

    QVERIFY(h.startSimulator());
    QVERIFY(h.startMonitorConnected());

    // The whole road of a mains failure, with no log, record or lock file written.
    h.simulatorCommand("mains-fail");
    QHash<QString, QString> s;
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return st.value(QStringLiteral("Label13"))
                .startsWith(QStringLiteral("System Will shutdown after "));
        },
        8s, &s));
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 20000);
    // The switch-off follows the accepted power-off request.
    QTRY_COMPARE_WITH_TIMEOUT(h.switchOffTimes().size(), 1, 5000);

    // Still running and answering, and it ends as it should.
    s = h.status();
    QCOMPARE(s.value(QStringLiteral("Label13")),
             QStringLiteral("Saving files and exit windows..."));
    QCOMPARE(h.terminateMonitor(), 0);
    QCOMPARE(QFileInfo(folder + QStringLiteral("/System.log")).size(), 0);
    QCOMPARE(QFileInfo(folder + QStringLiteral("/DateRec.rec")).size(), 0);
    // Told once each, with why, on standard error, which keeps what the log lost.
    const QByteArray errors = h.monitorErrors();
    const QByteArray why = readOnly ? "Read-only file system" : "No space left on device";
    for (const char *file : {"System.log", "DateRec.rec"}) {
        const QByteArray told = QByteArray(file) + " cannot be written (" +
                                QFile::encodeName(folder) + '/' + file + ": " + why;
        QVERIFY2(errors.count(told) == 1, errors.constData());
        QCOMPARE(errors.count(QByteArray(file) + " cannot be written"), 1);
    }
    QCOMPARE(errors.count("kestrel-monitor: AC fail\n"), 1);
}

void Robustness::aRecordFileThatTakesNothingIsToldOnceAndSoIsItsReturn_data()
{
    QTest::addColumn<bool>("service");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("fifo"); // else a folder in the file's place
    QTest::newRow("desktop: a folder as System.log") << false << "System.log" << false;
    QTest::newRow("desktop: a FIFO as DateRec.rec") << false << "DateRec.rec" << true;
    QTest::newRow("service: a FIFO as System.log") << true << "System.log" << true;
    QTest::newRow("service: a folder as DateRec.rec") << true << "DateRec.rec" << false;
}

void Robustness::aRecordFileThatTakesNothingIsToldOnceAndSoIsItsReturn()
{
    QFETCH(bool, service);
    QFETCH(QString, file);
    QFETCH(bool, fifo);
    MonitorHarness h;
    if (service)
        h.useServiceMode();
    h.captureMonitorErrors();
    const QString path = h.programFolder() + u'/' + file;
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkdir(path));
    QVERIFY(h.startConnected(kSettingsCom1));
    // Each outage logs "AC fail" and writes a daily record.
    const auto outage = [&h] {
        h.simulatorCommand("mains-fail");
        if (!h.waitForStatus(mainsFailed, 8s))
            return false;
        h.simulatorCommand("mains-normal");
        return h.waitForStatus([](const auto &st) { return isConnected(st) && !mainsFailed(st); },
                               8s);
    };
    QVERIFY(outage());
    QVERIFY(outage());
    QVERIFY(fifo ? QFile::remove(path) : QDir().rmdir(path));
    QVERIFY(outage());
    QCOMPARE(h.terminateMonitor(), 0);

    const QByteArray errors = h.monitorErrors();
    QCOMPARE(errors.count((file + QStringLiteral(" cannot be written (") + path +
                           (fifo ? QStringLiteral(": a FIFO, not a file")
                                 : QStringLiteral(": a folder, not a file")))
                              .toUtf8()),
             1);
    QCOMPARE(errors.count((file + QStringLiteral(" cannot be written")).toUtf8()), 1);
    QCOMPARE(errors.count((file + QStringLiteral(" can be written again")).toUtf8()), 1);
    const QStringList logged = logTexts(h.readFile(QStringLiteral("System.log")));
    if (file == u"System.log") {
        // What the log lost is on standard error, the journal's, and the log goes on after.
        QCOMPARE(logged.filter(QStringLiteral("AC fail")).size(), 1);
        QCOMPARE(logged.last(), QStringLiteral("Program end"));
        // The service echoes every record, the desktop those the log lost.
        QVERIFY2(errors.count("kestrel-monitor: AC fail\n") == (service ? 3 : 2),
                 errors.constData());
        QCOMPARE(h.readFile(QStringLiteral("DateRec.rec")).count("\"\r\n"), 3);
    } else {
        QCOMPARE(logged.count(QStringLiteral("AC fail")), 3);
        QCOMPARE(logged.filter(QStringLiteral("DateRec.rec cannot be written")).size(), 1);
        QCOMPARE(logged.filter(QStringLiteral("DateRec.rec can be written again")).size(), 1);
        QCOMPARE(h.readFile(QStringLiteral("DateRec.rec")).size(), 20);
    }
}

void Robustness::anUnreadablePlatformIniIsLoggedOnce_data()
{
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("fifo"); // else 64 KiB of noise
    QTest::addColumn<QString>("why");
    QTest::newRow("service: a FIFO") << true << true << "a FIFO, not a file";
    QTest::newRow("desktop: noise") << false << false << "not text: byte 0x";
}

// The port map and the power-off command are gone with it, which the log says once at the start.
// COM5 has no default device: nothing of this machine is opened.
void Robustness::anUnreadablePlatformIniIsLoggedOnce()
{
    QFETCH(bool, service);
    QFETCH(bool, fifo);
    QFETCH(QString, why);
    MonitorHarness h;
    if (service)
        h.useServiceMode();
    h.captureMonitorErrors();
    const QString platformIni = h.programFolder() + QStringLiteral("/platform.ini");
    QVERIFY(QFile::remove(platformIni));
    if (fifo) {
        QCOMPARE(::mkfifo(QFile::encodeName(platformIni).constData(), 0600), 0);
    } else {
        const QByteArray noise = noiseBytes();
        QVERIFY(h.writeFile(QStringLiteral("platform.ini"), noise));
    }
    h.writeSettings("5,10,0,3,0,2,30,0,2,0,\"\",0\r\n");
    QVERIFY(h.startMonitor());
    QTRY_VERIFY_WITH_TIMEOUT(h.readFile(QStringLiteral("System.log")).contains("Program start"),
                             10000);
    QCOMPARE(h.terminateMonitor(), 0);

    const QByteArray log = h.readFile(QStringLiteral("System.log"));
    const QByteArray told =
        QStringLiteral("Platform file %1 unreadable (%2").arg(platformIni, why).toUtf8();
    QVERIFY2(log.count(told) == 1, log.constData());
    QCOMPARE(log.count("unreadable"), 1);
    QVERIFY(log.contains("every section falls back to its default: COM1 to COM4 are /dev/ttyS0 "
                         "to /dev/ttyS3,"));
    QVERIFY(!log.contains("the default device"));
    if (service)
        QCOMPARE(h.monitorErrors().count(told), 1);
}

void Robustness::oneInstanceRunsOnAReadOnlyProgramFolder_data()
{
    QTest::addColumn<bool>("lockLeft");    // the folder's lock file was made while it was writable
    QTest::addColumn<bool>("ownRuntimes"); // each instance has a runtime folder of its own
    // Only the lock beside the status socket can be taken.
    QTest::newRow("no lock file, one runtime folder") << false << false;
    // As another user's runs, or one started without the session's runtime folder: only the
    // folder's lock file is shared.
    QTest::newRow("a lock file from before, a runtime folder each") << true << true;
}

// Three starts on one read-only program folder: the first runs, the others end at once.
void Robustness::oneInstanceRunsOnAReadOnlyProgramFolder()
{
    QFETCH(bool, lockLeft);
    QFETCH(bool, ownRuntimes);
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");

    MonitorHarness h;
    // The service answers its "already runs" box at once instead of waiting for an OK.
    h.useServiceMode();
    const QString folder = h.folder() + QStringLiteral("/program");
    TmpfsMount mount(folder, "size=256k,mode=0755");
    if (!mount.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    QVERIFY(h.useProgramFolder(folder));
    h.writeSettings(kSettingsCom1);
    if (lockLeft)
        QVERIFY(h.writeFile(QStringLiteral(".kestrel-monitor.lock"), QByteArray()));
    QVERIFY(mount.makeReadOnly());
    QVERIFY(h.startSimulator());
    QVERIFY(h.startMonitorConnected());

    for (int i = 0; i < 2; ++i) {
        QProcess other;
        QProcessEnvironment env = h.monitorEnvironment();
        if (ownRuntimes) {
            const QString runtime = h.folder() + QStringLiteral("/run-%1").arg(i);
            QVERIFY(QDir().mkpath(runtime));
            QVERIFY(QFile::setPermissions(runtime,
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            env.insert(QStringLiteral("RUNTIME_DIRECTORY"), runtime);
        }
        other.setProcessEnvironment(env);
        other.start(QStringLiteral(KESTREL_MONITOR_EXE), h.monitorArguments({}));
        QVERIFY(other.waitForFinished(10000));
        QCOMPARE(other.exitCode(), 1);
        QVERIFY(other.readAllStandardError().contains("Kestrel Monitor Have been run"));
    }
    // The first goes on as it was.
    QVERIFY(h.waitForPolls(2, 8s));
    QVERIFY(isConnected(h.status()));
    QCOMPARE(h.terminateMonitor(), 0);
}

void Robustness::noiseOnTheLineKeepsMemoryFlat_data()
{
    QTest::addColumn<bool>("babbling");
    // Bursts of random bytes as fast as the line takes them.
    QTest::newRow("garbage flood") << false;
    // Every answer followed by 4 KiB of noise.
    QTest::newRow("4 KiB answers") << true;
}

void Robustness::noiseOnTheLineKeepsMemoryFlat()
{
    QFETCH(bool, babbling);

    MonitorHarness h;
    QVERIFY(h.startConnected(kSettingsCom1));
    // Settled: the window has been drawn and a few replies decoded.
    QTest::qWait(int(2 * kPollMs));
    const qint64 baseline = residentKiB(h.monitorPid());
    QVERIFY(baseline > 0);
    const qint64 start = QDateTime::currentMSecsSinceEpoch();

    qint64 peak = baseline;
    int answered = 0;
    QElapsedTimer flood;
    flood.start();
    if (babbling)
        h.simulatorCommand("pad 4096");
    qint64 sent = 0;
    while (flood.elapsed() < 12000) {
        if (!babbling && sent < kFloodBytes) {
            for (int i = 0; i < 100; ++i)
                h.simulatorCommand("garbage 4096");
            sent += 100 * 4096;
        } else {
            QTest::qWait(300);
        }
        // The window keeps answering while the noise comes in.
        answered += !h.status().isEmpty();
        peak = qMax(peak, residentKiB(h.monitorPid()));
    }
    const qint64 end = QDateTime::currentMSecsSinceEpoch();
    QVERIFY2(answered >= 3, qPrintable(QString::number(answered)));

    // Unbounded buffering of what came in would show as megabytes: each byte held as text
    // takes two.
    QVERIFY2(peak - baseline < 10 * 1024,
             qPrintable(QStringLiteral("resident %1 KiB at start, %2 KiB at the peak")
                            .arg(baseline)
                            .arg(peak)));
    const QList<qint64> polls = pollTimesSince(h.simulatorLog(), start);
    qInfo("resident %lld KiB before, %lld KiB at the peak; %lld polls, longest gap %lld ms; "
          "%d status answers",
          baseline, peak, qint64(polls.size()), longestGap(polls), answered);
    QVERIFY2(polls.size() >= int((end - start) / kPollMs) - 2,
             qPrintable(QString::number(polls.size())));
    QVERIFY2(longestGap(polls) <= 2 * kPollMs + 1000,
             qPrintable(QString::number(longestGap(polls))));

    if (babbling) {
        // Each answer still came first and whole: the link never dropped.
        QVERIFY(isConnected(h.status()));
    } else {
        QVERIFY2(sent >= kFloodBytes, qPrintable(QString::number(sent)));
        QVERIFY(h.waitForStatus(isConnected, 10s));
    }
    QCOMPARE(h.terminateMonitor(), 0);
}

QTEST_GUILESS_MAIN(Robustness)
#include "test_robustness.moc"
