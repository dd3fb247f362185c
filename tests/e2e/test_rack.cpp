// A rack on one UPS: NUT upsmon secondaries, each a host of its own on a bridge, follow the
// real program over the network. Every one goes down within a poll of our FSD and before our
// power-off; with stages, each stage goes at its own time.
#include "MonitorHarness.h"
#include "support/FileBytes.h"
#include "support/NeededTool.h"
#include "support/NutAsk.h"
#include "support/RackNetwork.h"
#include "support/UpsmonProcess.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr quint16 kPort = 3493;
constexpr int kHostSync = 60;
// 6 s of battery.
const QByteArray kSettingsShortBattery = "1,0,6,0,3,0,30,1,2,0,\"\",0\r\n";
// 40 s of battery.
const QByteArray kSettingsStages = "1,0,40,0,3,0,30,1,2,0,\"\",0\r\n";

// The rack's size: as many hosts as CI's two cores take in the case's time; the benchmark
// (tools/rack-vs-upsd.sh) runs 200.
int rackSize()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("KESTREL_RACK_HOSTS", &ok);
    return ok && n > 0 ? n : 200;
}

bool serveRack(const MonitorHarness &h, const QByteArray &stages)
{
    QFile platform(h.programFolder() + QStringLiteral("/platform.ini"));
    if (!platform.open(QIODevice::Append))
        return false;
    platform.write("[Network]\r\nListen=" + RackNetwork::serverAddress().toString().toLatin1() +
                   ':' + QByteArray::number(kPort) +
                   "\r\nHostSync=" + QByteArray::number(kHostSync) +
                   "\r\n[NetworkUsers]\r\nfollower=secondary:f0llow\r\nboss=primary:b0ss\r\n" +
                   (stages.isEmpty() ? QByteArray() : "[NetworkStages]\r\n" + stages));
    platform.close();
    return platform.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// A host's folder: upsmon.conf monitoring `ups` of ours, and a SHUTDOWNCMD that notes when it
// ran into down.at and whether our machine had been powered off by then into down.log.
QString hostFolder(const QTemporaryDir &dir, const MonitorHarness &h, int index,
                   const QByteArray &ups, int pollSeconds)
{
    const QString folder = dir.filePath(QStringLiteral("host%1").arg(index));
    if (!QDir().mkpath(folder))
        return {};
    const QByteArray f = folder.toUtf8();
    const QString script = folder + QStringLiteral("/shutdown.sh");
    if (writeShellScript(
            script, "date '+%s%3N' > '" + f + "/down.at.tmp'\nif [ -s '" + h.folder().toUtf8() +
                        "/poweroff-calls.log' ]; then echo after; else echo "
                        "before; fi > '" +
                        f + "/down.log'\nmv '" + f + "/down.at.tmp' '" + f + "/down.at'\n")
            .isEmpty())
        return {};
    QFile conf(folder + QStringLiteral("/upsmon.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        return {};
    const QByteArray poll = QByteArray::number(pollSeconds);
    conf.write("MONITOR " + ups + '@' + RackNetwork::serverAddress().toString().toLatin1() + ':' +
               QByteArray::number(kPort) + " 1 follower f0llow secondary\nMINSUPPLIES 1\n" +
               "SHUTDOWNCMD \"" + script.toUtf8() + "\"\nPOWERDOWNFLAG " + f +
               "/killpower\nPOLLFREQ " + poll + "\nPOLLFREQALERT " + poll +
               "\nDEADTIME 30\nFINALDELAY 0\nRBWARNTIME 86400\nNOCOMMWARNTIME 86400\n");
    conf.close();
    return conf.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ? folder : QString();
}

// When the host's SHUTDOWNCMD ran, msecs since the epoch; 0 while it has not.
qint64 downAt(const QString &folder)
{
    return readFileBytes(folder + QStringLiteral("/down.at")).trimmed().toLongLong();
}

} // namespace

class Rack : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void everySecondaryGoesDownBeforeThePowerOff();
    void eachStageGoesAtItsTime();
    void mainsBetweenTheStagesClearsTheLateOne();

private:
    // The hosts monitoring `ups` (one per host), started; their folders.
    QStringList startHosts(const QList<QByteArray> &ups, int pollSeconds);
    bool allLoggedIn(int n);
    // Two stages, early at 35 s left and vms at 10, on 40 s of battery; two hosts in each,
    // logged in. Their folders, none when that failed.
    QStringList startStages();
    // For a failure's message: the end of System.log and of the hosts' output.
    QByteArray story();

    std::unique_ptr<MonitorHarness> m_h;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RackHosts> m_hosts;
    std::unique_ptr<QTcpSocket> m_watcher;
};

void Rack::init()
{
    if (UpsmonProcess::program().isEmpty())
        SKIP_MISSING_TOOL("upsmon", "nut-client");
    // The one case skipped whatever CI says: a machine where no namespace can be made.
    if (!RackNetwork::unavailable().isEmpty())
        QSKIP(qPrintable(RackNetwork::unavailable()));
    m_h = std::make_unique<MonitorHarness>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_hosts = std::make_unique<RackHosts>();
}

QStringList Rack::startHosts(const QList<QByteArray> &ups, int pollSeconds)
{
    QStringList folders;
    for (int i = 0; i < ups.size(); ++i) {
        folders << hostFolder(*m_dir, *m_h, i, ups[i], pollSeconds);
        if (folders.back().isEmpty())
            return {};
    }
    const QString problem = m_hosts->prepare(UpsmonProcess::program(), folders);
    if (!problem.isEmpty()) {
        qWarning("%s", qPrintable(problem));
        return {};
    }
    m_hosts->go();
    m_watcher = std::make_unique<QTcpSocket>();
    m_watcher->connectToHost(RackNetwork::serverAddress(), kPort);
    return m_watcher->waitForConnected(3000) ? folders : QStringList();
}

QStringList Rack::startStages()
{
    // The server's trace, for a failure's story.
    m_h->setMonitorEnvironment(QStringLiteral("QT_LOGGING_RULES"),
                               QStringLiteral("kestrel.net.debug=true\nkestrel.power.debug=true"));
    m_h->setMonitorEnvironment(QStringLiteral("QT_MESSAGE_PATTERN"),
                               QStringLiteral("%{time process} %{category}: %{message}"));
    m_h->captureMonitorErrors();
    if (!serveRack(*m_h, "early=35\r\nvms=10\r\n") || !m_h->installRecordingCloser() ||
        !m_h->startConnected(kSettingsStages))
        return {};
    const QStringList folders =
        startHosts({"kestrel-early", "kestrel-early", "kestrel-vms", "kestrel-vms"}, 1);
    return folders.size() == 4 && allLoggedIn(4) ? folders : QStringList();
}

QByteArray Rack::story()
{
    // Too long for a test message: on standard error, which CTest keeps.
    QByteArray text = "System.log:\n" + m_h->readFile(QStringLiteral("System.log")).right(3000);
    for (int i = 0; i < std::min(m_hosts->size(), 4); ++i)
        text += "\nhost " + QByteArray::number(i) + ":\n" + m_hosts->host(i).output().right(1500);
    std::fprintf(stderr, "%s\n", text.constData());
    std::fprintf(stderr, "MONITOR:\n%s\n", m_h->monitorErrors().constData());
    return "System.log and the hosts' output are above";
}

bool Rack::allLoggedIn(int n)
{
    const QByteArray all = "NUMLOGINS kestrel " + QByteArray::number(n) + '\n';
    QByteArray seen;
    // Started together, every one connects in the same moment.
    const bool ok = QTest::qWaitFor(
        [&] {
            QByteArray total;
            int sum = 0;
            for (const QByteArray ups : {"kestrel", "kestrel-early", "kestrel-vms"}) {
                const QByteArray reply = ask(*m_watcher, "GET NUMLOGINS " + ups);
                sum += reply.startsWith("NUMLOGINS") ? reply.split(' ').value(2).toInt() : 0;
            }
            seen = QByteArray::number(sum);
            return sum == n || m_hosts->ended() > 0;
        },
        60000);
    QByteArray first;
    if (m_hosts->ended(&first) > 0)
        qWarning("a host's upsmon ended: %s", first.constData());
    if (!ok || seen != QByteArray::number(n))
        qWarning("%s of %d logged in", seen.constData(), n);
    return ok && seen == QByteArray::number(n) && m_hosts->ended() == 0;
}

void Rack::everySecondaryGoesDownBeforeThePowerOff()
{
    const int n = rackSize();
    QVERIFY(serveRack(*m_h, {}));
    QVERIFY(m_h->installRecordingCloser());
    QVERIFY(m_h->startConnected(kSettingsShortBattery));
    constexpr int poll = 5;
    const QStringList folders = startHosts(QList<QByteArray>(n, "kestrel"), poll);
    QCOMPARE(folders.size(), n);
    QVERIFY(allLoggedIn(n));
    // Nothing was refused or closed while they all came at once.
    QVERIFY2(!m_h->readFile(QStringLiteral("System.log")).contains("Network: "),
             m_h->readFile(QStringLiteral("System.log")).constData());

    m_h->simulatorCommand("mains-fail");
    QVERIFY(QTest::qWaitFor(
        [this] { return ask(*m_watcher, "GET VAR kestrel ups.status").contains("FSD"); }, 30000));
    const qint64 fsdSeen = QDateTime::currentMSecsSinceEpoch();
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(folders.cbegin(), folders.cend(),
                                         [](const QString &f) { return downAt(f) > 0; }),
                             (poll + 20) * 1000);
    // Each logs out as its upsmon ends.
    QTRY_COMPARE_WITH_TIMEOUT(ask(*m_watcher, "GET NUMLOGINS kestrel"),
                              QByteArray("NUMLOGINS kestrel 0\n"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_h->powerOffCalls().size(), 1, 20000);
    const qint64 poweredOff = m_h->powerOffTimes()[0];
    qint64 lastDown = 0;
    for (const QString &f : folders) {
        lastDown = std::max(lastDown, downAt(f));
        QCOMPARE(readFileBytes(f + QStringLiteral("/down.log")), QByteArray("before\n"));
    }
    // Within a poll of FSD, allowing a loaded machine a few seconds.
    QVERIFY2(
        lastDown - fsdSeen <= (poll + 3) * 1000,
        qPrintable(QStringLiteral("the last went down %1 ms after FSD").arg(lastDown - fsdSeen)));
    // After the last one logged out, not at HostSync.
    QVERIFY(poweredOff > lastDown);
    QVERIFY2(poweredOff - lastDown < (kHostSync - 10) * 1000,
             qPrintable(QStringLiteral("%1 ms after the last").arg(poweredOff - lastDown)));
    QCOMPARE(m_h->terminateMonitor(), 0);
}

void Rack::eachStageGoesAtItsTime()
{
    const QStringList folders = startStages();
    QCOMPARE(folders.size(), 4);
    QVERIFY(ask(*m_watcher, "LIST CLIENT kestrel-early")
                .contains("CLIENT kestrel-early " +
                          RackNetwork::hostAddress(1).toString().toLatin1() + '\n'));
    const QHash<QString, QString> status = m_h->status();
    QCOMPARE(status.value(QStringLiteral("NetworkClients")), QStringLiteral("4"));
    QVERIFY(status.value(QStringLiteral("NetworkClient(3)")).endsWith(u" vms"));

    m_h->simulatorCommand("mains-fail");
    // The early stage at 35 s left, five seconds on battery; the late one stays up.
    QTRY_VERIFY2_WITH_TIMEOUT(downAt(folders[0]) > 0 && downAt(folders[1]) > 0, story().constData(),
                              20000);
    QCOMPARE(ask(*m_watcher, "GET VAR kestrel-vms ups.status"),
             QByteArray("VAR kestrel-vms ups.status \"OB\"\n"));
    QVERIFY(m_h->readFile(QStringLiteral("System.log"))
                .contains("Network stage early: FSD on kestrel-early, 35 s of battery left"));
    QTRY_VERIFY(m_h->status()
                    .value(QStringLiteral("Label13"))
                    .endsWith(u" · Stage early: told to shut down"));
    QCOMPARE(downAt(folders[2]) + downAt(folders[3]), 0);

    // A primary starts the sequence before the late stage's time: it goes then.
    QTcpSocket primary;
    primary.connectToHost(RackNetwork::serverAddress(), kPort);
    QVERIFY(primary.waitForConnected(3000));
    QCOMPARE(ask(primary, "USERNAME boss"), QByteArray("OK\n"));
    QCOMPARE(ask(primary, "PASSWORD b0ss"), QByteArray("OK\n"));
    QCOMPARE(ask(primary, "FSD kestrel"), QByteArray("OK FSD-SET\n"));
    QTRY_VERIFY2_WITH_TIMEOUT(downAt(folders[2]) > 0 && downAt(folders[3]) > 0, story().constData(),
                              20000);
    QVERIFY(m_h->readFile(QStringLiteral("System.log"))
                .contains("Network stage vms: FSD on kestrel-vms, the shutdown has begun"));
    QTRY_VERIFY2_WITH_TIMEOUT(m_h->powerOffCalls().size() == 1, story().constData(), 20000);
    for (const QString &f : folders) {
        QVERIFY(m_h->powerOffTimes()[0] > downAt(f));
        QCOMPARE(readFileBytes(f + QStringLiteral("/down.log")), QByteArray("before\n"));
    }
    QVERIFY(downAt(folders[2]) > downAt(folders[0]));
    QCOMPARE(m_h->terminateMonitor(), 0);
}

void Rack::mainsBetweenTheStagesClearsTheLateOne()
{
    const QStringList folders = startStages();
    QCOMPARE(folders.size(), 4);

    m_h->simulatorCommand("mains-fail");
    QTRY_VERIFY2_WITH_TIMEOUT(downAt(folders[0]) > 0 && downAt(folders[1]) > 0, story().constData(),
                              20000);
    m_h->simulatorCommand("mains-normal");
    // The late stage is back on mains; the early one, whose machines have gone, keeps FSD.
    QTRY_COMPARE_WITH_TIMEOUT(ask(*m_watcher, "GET VAR kestrel-vms ups.status"),
                              QByteArray("VAR kestrel-vms ups.status \"OL\"\n"), 10000);
    QCOMPARE(ask(*m_watcher, "GET VAR kestrel-early ups.status"),
             QByteArray("VAR kestrel-early ups.status \"FSD OL\"\n"));
    // Its secondaries have read it, and none of them went down.
    QTRY_VERIFY2_WITH_TIMEOUT(m_hosts->host(2).output().contains("on line power") &&
                                  m_hosts->host(3).output().contains("on line power"),
                              story().constData(), 10000);
    QCOMPARE(downAt(folders[2]) + downAt(folders[3]), 0);
    QVERIFY(m_hosts->host(2).running() && m_hosts->host(3).running());
    QCOMPARE(m_h->powerOffCalls().size(), 0);
    QCOMPARE(m_h->terminateMonitor(), 0);
}

int main(int argc, char **argv)
{
    // Before any thread: the whole test, and every program it starts, in a network of its own.
    RackNetwork::enter();
    QCoreApplication app(argc, argv);
    Rack test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_rack.moc"
