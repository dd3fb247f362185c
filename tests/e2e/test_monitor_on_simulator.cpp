// The real program against the UPS simulator: what its window shows, what it
// puts on the wire, and how it ends.
#include "MonitorHarness.h"

#include "platform/PlatformConfig.h"

#include <QDateTime>
#include <QFile>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// COM1, 10 min battery, English.
const QByteArray kSettingsCom1 = "1,10,0,3,0,2,30,0,2,0,\"\",0\r\n";

bool connected(const QHash<QString, QString> &s)
{
    return s.value("lblConnect") == "Conn" && s.value("lblConnect.color") == "blue";
}

QList<qint64> pollTimes(const QList<MonitorHarness::LogLine> &log)
{
    QList<qint64> times;
    for (const auto &line : log)
        if (line.direction == "RX" && line.bytes == "Q1\r")
            times.append(line.msecs);
    return times;
}

int countReceived(const QList<MonitorHarness::LogLine> &log, const QByteArray &bytes)
{
    int n = 0;
    for (const auto &line : log)
        n += line.direction == "RX" && line.bytes == bytes;
    return n;
}

// COM1; 8 s of battery, 3 s once low; alerts from the first second (a minute's lead is
// more than the whole time); the UPS told to switch off after one minute ("S01").
const QByteArray kSettingsShortBattery = "1,0,8,0,3,1,30,1,2,0,\"\",0\r\n";

// Stands in for the application closer: notes when it ran, then ends at once.
void installRecordingCloser(const MonitorHarness &h)
{
    const QString path = h.folder() + QStringLiteral("/exit.exe");
    QFile closer(path);
    QVERIFY(closer.open(QIODevice::WriteOnly));
    closer.write("#!/bin/sh\n"
                 "date '+%Y-%m-%dT%H:%M:%S.%3N' >> \"$(dirname \"$0\")/closer-runs.log\"\n");
    closer.close();
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

bool mainsFailed(const QHash<QString, QString> &s)
{
    return s.value("lblAc") == "Fail" && s.value("lblAc.color") == "red";
}

} // namespace

class MonitorOnSimulator : public QObject
{
    Q_OBJECT
private slots:
    void showsTheUpsAndPollsEveryTwoSeconds();
    void showsTheLinkLostAndBackAgain();
    void endsCleanlyOnSigterm();
    void statusWithoutInstanceFails();
    void startsAgainAfterACrash();
    void signalDuringALoadMessageEndsTheRun();
    void aMainsFailureEndsInOnePowerOff();
    void mainsBackMidCountdownResetsIt();
    void powerOffIsTheRecorder();
};

void MonitorOnSimulator::showsTheUpsAndPollsEveryTwoSeconds()
{
    MonitorHarness h;
    QVERIFY(h.startSimulator());
    h.writeSettings(kSettingsCom1);
    QVERIFY(h.startMonitor());

    QHash<QString, QString> s;
    QVERIFY2(h.waitForStatus(connected, 10s, &s), qPrintable(s.value("lblConnect")));
    QCOMPARE(s.value("Label14"), QStringLiteral("UPS Install on:Com1"));
    // The simulator's resting state.
    QVERIFY(
        h.waitForStatus([](const auto &st) { return st.value("Label7(1)") != "UnKnown"; }, 6s, &s));
    QCOMPARE(s.value("Label2(0)"), QStringLiteral("220"));
    QCOMPARE(s.value("Label2(4)"), QStringLiteral("50"));
    QCOMPARE(s.value("lblConnect.color"), QStringLiteral("blue"));

    // Let a few polls go by, then check their spacing on the wire. On a loaded machine
    // single ticks come late, so only the mean is judged, with room on both sides; a poll
    // every second, or a tick that sends twice, still falls far outside.
    QTRY_VERIFY_WITH_TIMEOUT(pollTimes(h.simulatorLog()).size() >= 6, 40000);
    const auto log = h.simulatorLog();
    const QList<qint64> polls = pollTimes(log);
    const double meanGap = double(polls.last() - polls.first()) / double(polls.size() - 1);
    QVERIFY2(meanGap > 1700 && meanGap < 2700, qPrintable(QString::number(meanGap)));
    // One change of the indicator so far (No Conn -> Conn): one information query.
    QCOMPARE(countReceived(log, "MD\r"), 1);
    QCOMPARE(h.terminateMonitor(), 0);
    // A UPS on mains never asks for the power-off.
    QCOMPARE(h.powerOffCalls(), QStringList());
}

void MonitorOnSimulator::showsTheLinkLostAndBackAgain()
{
    MonitorHarness h;
    QVERIFY(h.startSimulator());
    h.writeSettings(kSettingsCom1);
    QVERIFY(h.startMonitor());
    QVERIFY(h.waitForStatus(connected, 10s));

    h.simulatorCommand("silent");
    QHash<QString, QString> s;
    QVERIFY(h.waitForStatus([](const auto &st) { return st.value("lblConnect") == "No conn"; }, 12s,
                            &s));
    QCOMPARE(s.value("lblConnect.color"), QStringLiteral("red"));
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(s.value(QStringLiteral("Label2(%1)").arg(i)), QStringLiteral("0"));
        QCOMPARE(s.value(QStringLiteral("Label7(%1)").arg(i)), QStringLiteral("UnKnown"));
    }
    const QStringList rest{"200", "200", "0", "0", "30", "0"};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(s.value(QStringLiteral("Needle(%1)").arg(i)), rest[i]);
    QCOMPARE(s.value("lblAc"), QString());
    QCOMPARE(s.value("Label13"), QStringLiteral("Ready"));

    h.simulatorCommand("answer");
    QVERIFY(h.waitForStatus(connected, 8s, &s));
    QCOMPARE(s.value("Label2(0)"), QStringLiteral("220"));

    // Conn, No conn, Conn: three changes of the indicator, three information queries.
    QVERIFY(h.waitForStatus(
        [&h](const auto &) { return countReceived(h.simulatorLog(), "MD\r") >= 3; }, 4s));
    QCOMPARE(countReceived(h.simulatorLog(), "MD\r"), 3);
    QCOMPARE(h.terminateMonitor(), 0);
}

void MonitorOnSimulator::endsCleanlyOnSigterm()
{
    MonitorHarness h;
    QVERIFY(h.startSimulator());
    h.writeSettings(kSettingsCom1);
    QVERIFY(h.startMonitor());
    QVERIFY(h.waitForStatus(connected, 10s));
    QCOMPARE(h.terminateMonitor(), 0);

    const QByteArray log = h.readFile("System.log");
    QVERIFY2(log.startsWith("\"\n") && log.endsWith("Program end\"\r\n"), log.constData());
    QVERIFY(log.contains(" Program start\"\r\n\"\n"));
    QCOMPARE(log.count("Program start"), 1);
    QCOMPARE(log.count("Program end"), 1);
    // The instance is gone: a query says so.
    QCOMPARE(h.statusExitCode(), 1);
    QCOMPARE(h.powerOffCalls(), QStringList());
}

void MonitorOnSimulator::statusWithoutInstanceFails()
{
    MonitorHarness h;
    QCOMPARE(h.statusExitCode(), 1);
}

void MonitorOnSimulator::startsAgainAfterACrash()
{
    MonitorHarness h;
    QVERIFY(h.startSimulator());
    h.writeSettings(kSettingsCom1);
    QVERIFY(h.startMonitor());
    QVERIFY(h.waitForStatus(connected, 10s));
    h.crashMonitor();

    // Neither its lock nor its status socket keeps the next run from starting.
    QVERIFY(h.startMonitor());
    QVERIFY(h.waitForStatus(connected, 10s));
    QCOMPARE(h.terminateMonitor(), 0);
    QCOMPARE(h.readFile("System.log").count("Program start"), 2);
}

void MonitorOnSimulator::signalDuringALoadMessageEndsTheRun()
{
    MonitorHarness h;
    // COM7 is not in the port map: the load stops at the invalid-port message box.
    h.writeSettings("7,10,0,3,0,2,30,0,2,0,\"\",0\r\n");
    // The run owns its lock, so the status query answers while the box is up.
    QVERIFY(h.startMonitor());
    QCOMPARE(h.status().value("Timer1.enabled"), QStringLiteral("0"));
    QCOMPARE(h.terminateMonitor(), 0);
    const QByteArray log = h.readFile("System.log");
    QCOMPARE(log.count("Program start"), 1);
    QVERIFY2(log.endsWith("Program end\"\r\n"), log.constData());
    QCOMPARE(h.statusExitCode(), 1);
}

void MonitorOnSimulator::aMainsFailureEndsInOnePowerOff()
{
    MonitorHarness h;
    QVERIFY(h.startSimulator());
    h.writeSettings(kSettingsShortBattery);
    installRecordingCloser(h);
    QVERIFY(h.startMonitor());
    QVERIFY(h.waitForStatus(connected, 10s));

    h.simulatorCommand("mains-fail");
    QHash<QString, QString> s;
    QVERIFY(h.waitForStatus(mainsFailed, 6s, &s));
    // The countdown runs in the status line and the alert is up.
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return st.value("frmAlert.visible") == "1" &&
                   st.value("Label13").startsWith("System Will shutdown after ");
        },
        6s, &s));
    QVERIFY2(s.value("CountdownSeconds").toInt() < 8, qPrintable(s.value("CountdownSeconds")));

    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 20000);
    // The sequence has stopped every timer: nothing asks a second time.
    s = h.status();
    QCOMPARE(s.value("Timer1.enabled"), QStringLiteral("0"));
    QCOMPARE(s.value("Timer2.enabled"), QStringLiteral("0"));
    QCOMPARE(s.value("frmAlert.visible"), QStringLiteral("0"));
    QCOMPARE(s.value("Label13"), QStringLiteral("Saving files and exit windows..."));

    const QByteArray log = h.readFile("System.log");
    QCOMPARE(log.count("AC fail"), 1);
    QCOMPARE(log.count("System shutdown"), 1);
    QVERIFY(log.indexOf("AC fail") < log.indexOf("System shutdown"));
    const QByteArray records = h.readFile("DateRec.rec");
    QCOMPARE(records.size(), 20);
    QCOMPARE(records.at(16), '1'); // the code, after the date and the hour

    // The UPS hears its switch-off command before the closer starts.
    qint64 commandAt = -1;
    for (const auto &line : h.simulatorLog())
        if (line.direction == "RX" && line.bytes == "S01\r")
            commandAt = line.msecs;
    QVERIFY(commandAt > 0);
    const QList<QByteArray> closerRuns = h.readFile("closer-runs.log").trimmed().split('\n');
    QCOMPARE(closerRuns.size(), 1);
    const qint64 closerAt =
        QDateTime::fromString(QString::fromLatin1(closerRuns.first()), Qt::ISODateWithMs)
            .toMSecsSinceEpoch();
    QVERIFY2(commandAt <= closerAt,
             qPrintable(QStringLiteral("%1 %2").arg(commandAt).arg(closerAt)));

    QTest::qWait(1500);
    QCOMPARE(h.powerOffCalls().size(), 1);
    QCOMPARE(h.terminateMonitor(), 0);
}

void MonitorOnSimulator::mainsBackMidCountdownResetsIt()
{
    MonitorHarness h;
    QVERIFY(h.startSimulator());
    // 20 s of battery, no alert before the last 0 minutes.
    h.writeSettings("1,0,20,0,3,0,30,1,2,0,\"\",0\r\n");
    installRecordingCloser(h);
    QVERIFY(h.startMonitor());
    QVERIFY(h.waitForStatus(connected, 10s));

    h.simulatorCommand("mains-fail");
    QHash<QString, QString> s;
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            const int left = st.value("CountdownSeconds").toInt();
            return mainsFailed(st) && left > 0 && left <= 16;
        },
        12s, &s));

    h.simulatorCommand("mains-normal");
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return st.value("lblAc") == "Normal" && st.value("Timer2.enabled") == "0" &&
                   st.value("Label13") == "Ready";
        },
        6s, &s));
    const int heldAt = s.value("CountdownSeconds").toInt();
    QTest::qWait(2500);
    QCOMPARE(h.status().value("CountdownSeconds").toInt(), heldAt);

    // A new failure counts from the full time again.
    h.simulatorCommand("mains-fail");
    QVERIFY(h.waitForStatus(
        [](const auto &st) { return st.value("CountdownSeconds").toInt() >= 18; }, 6s, &s));
    QCOMPARE(h.powerOffCalls(), QStringList());
    QVERIFY(!QFile::exists(h.folder() + "/closer-runs.log"));
    QCOMPARE(h.readFile("System.log").count("AC fail"), 2);
    QCOMPARE(h.terminateMonitor(), 0);
}

void MonitorOnSimulator::powerOffIsTheRecorder()
{
    // The other cases count on the power-off being recorded: run the configured command as
    // the monitor does, split into words without a shell.
    MonitorHarness h;
    QCOMPARE(h.powerOffCalls(), QStringList());
    const QStringList argv = PlatformConfig::load(h.folder()).shutdownCommandArgv();
    QVERIFY(!argv.isEmpty());
    for (const QStringList &extra : {QStringList(), QStringList{"-h", "now"}}) {
        QProcess run;
        run.start(argv.first(), argv.mid(1) + extra);
        QVERIFY(run.waitForFinished(10000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
    }
    QCOMPARE(h.powerOffCalls(), (QStringList{"", "-h now"}));
}

QTEST_GUILESS_MAIN(MonitorOnSimulator)
#include "test_monitor_on_simulator.moc"
