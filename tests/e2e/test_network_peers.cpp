// Other machines on the same UPS follow the real program over the network UPS protocol: a
// secondary upsmon shuts its machine down when our sequence starts, and our own power-off
// waits for the other machines to log out, but no longer than HostSync.
#include "MonitorHarness.h"
#include "support/FileBytes.h"
#include "support/NeededTool.h"
#include "support/NutAsk.h"
#include "support/UpsmonProcess.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// COM1; 6 s of battery; the UPS told to switch off after one minute ("S01").
const QByteArray kSettingsShortBattery = "1,0,6,0,3,0,30,1,2,0,\"\",0\r\n";

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Serves the UPS on `port` to one secondary user, holding the power-off up to `hostSync` s.
bool serveNetwork(const MonitorHarness &h, quint16 port, int hostSync)
{
    QFile platform(h.programFolder() + QStringLiteral("/platform.ini"));
    if (!platform.open(QIODevice::Append))
        return false;
    platform.write(QStringLiteral("[Network]\r\nListen=127.0.0.1:%1\r\nHostSync=%2\r\n"
                                  "[NetworkUsers]\r\nfollower=secondary:f0llow\r\n")
                       .arg(port)
                       .arg(hostSync)
                       .toUtf8());
    platform.close();
    return platform.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

class NetworkPeers : public QObject
{
    Q_OBJECT
private slots:
    void aSecondaryGoesDownFirst();
    void aClientThatStaysHoldsThePowerOffForHostSync();
    void aSecondInstanceLeavesTheServerAlone();
};

void NetworkPeers::aSecondaryGoesDownFirst()
{
    const QString upsmon = UpsmonProcess::program();
    if (upsmon.isEmpty())
        SKIP_MISSING_TOOL("upsmon", "nut-client");
    if (const QString other = UpsmonProcess::otherInstance(); !other.isEmpty())
        QSKIP(qPrintable(other));

    MonitorHarness h;
    const quint16 port = freeLoopbackPort();
    QVERIFY(serveNetwork(h, port, 30));
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettingsShortBattery));

    QTemporaryDir nut;
    QVERIFY(nut.isValid());
    const QString ran = nut.filePath(QStringLiteral("secondary-shutdown.log"));
    const QString script = nut.filePath(QStringLiteral("secondary-shutdown.sh"));
    {
        // Notes whether our machine had already been powered off when this one went down.
        QVERIFY(!writeShellScript(script, "if [ -s '" + h.folder().toUtf8() +
                                              "/poweroff-calls.log' ]; then echo after >> '" +
                                              ran.toUtf8() + "'; else echo before >> '" +
                                              ran.toUtf8() + "'; fi\ndate '+%s%3N' > '" +
                                              ran.toUtf8() + ".at'\n")
                     .isEmpty());
        QFile conf(nut.filePath(QStringLiteral("upsmon.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("MONITOR kestrel@127.0.0.1:%1 1 follower f0llow secondary\n"
                                  "MINSUPPLIES 1\nSHUTDOWNCMD \"%2\"\nPOWERDOWNFLAG %3\n"
                                  "POLLFREQ 1\nPOLLFREQALERT 1\nDEADTIME 10\nFINALDELAY 0\n")
                       .arg(port)
                       .arg(script, nut.filePath(QStringLiteral("killpower")))
                       .toUtf8());
        conf.close();
        QVERIFY(conf.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }
    UpsmonProcess secondary(nut.path());
    secondary.start(upsmon);

    QTcpSocket watcher;
    watcher.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(watcher.waitForConnected(3000));
    const bool loggedIn = secondary.waitFor(
        [&watcher] {
            return ask(watcher, "GET NUMLOGINS kestrel").startsWith("NUMLOGINS kestrel 1");
        },
        15000);
    if (secondary.refusedAsSecondInstance())
        QSKIP("another upsmon started on this machine meanwhile; upsmon allows one per machine");
    QVERIFY2(loggedIn, secondary.output().constData());

    h.simulatorCommand("mains-fail");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ran), 30000);
    // After the secondary's own shutdown and its logout: allow for a loaded machine.
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 40000);
    QFile record(ran);
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(record.readAll(), QByteArray("before\n"));
    // It went down after our sequence began, and before the UPS was told to switch off.
    QVERIFY(h.readFile(QStringLiteral("System.log")).contains("System shutdown"));
    QFile at(ran + QStringLiteral(".at"));
    QVERIFY(at.open(QIODevice::ReadOnly));
    const qint64 secondaryDown = at.readAll().trimmed().toLongLong();
    QTRY_COMPARE_WITH_TIMEOUT(h.switchOffTimes().size(), 1, 5000);
    QVERIFY2(h.switchOffTimes()[0] > secondaryDown,
             qPrintable(QStringLiteral("%1 ms after").arg(h.switchOffTimes()[0] - secondaryDown)));
    QVERIFY(h.switchOffTimes()[0] >= h.powerOffTimes()[0]);
    QCOMPARE(h.terminateMonitor(), 0);
}

void NetworkPeers::aClientThatStaysHoldsThePowerOffForHostSync()
{
    MonitorHarness h;
    const quint16 port = freeLoopbackPort();
    QVERIFY(serveNetwork(h, port, 6));
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettingsShortBattery));

    // A secondary that logs in and never logs out.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(3000));
    QCOMPARE(ask(client, "USERNAME follower"), QByteArray("OK\n"));
    QCOMPARE(ask(client, "PASSWORD f0llow"), QByteArray("OK\n"));
    QCOMPARE(ask(client, "LOGIN kestrel"), QByteArray("OK\n"));

    h.simulatorCommand("mains-fail");
    // The sequence begins: the client is told to go down.
    QTRY_VERIFY_WITH_TIMEOUT(ask(client, "GET VAR kestrel ups.status").contains("FSD"), 20000);
    const qint64 fsdSeen = QDateTime::currentMSecsSinceEpoch();
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 20000);
    const qint64 poweredOff = QDateTime::currentMSecsSinceEpoch();
    // Held for HostSync (6 s) less the closer's run, then done without the client.
    QVERIFY2(poweredOff - fsdSeen > 4000, qPrintable(QString::number(poweredOff - fsdSeen)));
    // The client had all that time: the UPS was told to switch off only after the request.
    QTRY_COMPARE_WITH_TIMEOUT(h.switchOffTimes().size(), 1, 5000);
    QVERIFY2(h.switchOffTimes()[0] - fsdSeen > 4000,
             qPrintable(QString::number(h.switchOffTimes()[0] - fsdSeen)));
    QVERIFY(h.switchOffTimes()[0] >= h.powerOffTimes()[0]);
    QCOMPARE(h.terminateMonitor(), 0);
}

void NetworkPeers::aSecondInstanceLeavesTheServerAlone()
{
    MonitorHarness h;
    const quint16 port = freeLoopbackPort();
    QVERIFY(serveNetwork(h, port, 6));
    QVERIFY(h.startConnected(kSettingsShortBattery));
    const QByteArray logBefore = h.readFile(QStringLiteral("System.log"));

    // A second start on the same folder must not try the first one's address (and log the
    // failure) before it finds out that it is the second.
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(KESTREL_MONITOR_EXE),
                 {QStringLiteral("--program-folder"), h.folder()});
    QVERIFY(second.waitForStarted(5000));
    if (!second.waitForFinished(3000)) {
        second.terminate();
        QVERIFY(second.waitForFinished(10000));
    }
    QCOMPARE(h.readFile(QStringLiteral("System.log")), logBefore);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(3000));
    QVERIFY(ask(client, "VER").size() > 0);
    QCOMPARE(h.terminateMonitor(), 0);
}

QTEST_GUILESS_MAIN(NetworkPeers)
#include "test_network_peers.moc"
