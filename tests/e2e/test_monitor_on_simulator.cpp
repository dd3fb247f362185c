// The real program against the UPS simulator: what its window shows, what it
// puts on the wire, and how it ends.
#include "MonitorHarness.h"

#include "platform/PlatformConfig.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// COM1, 10 min battery, English.
const QByteArray kSettingsCom1 = "1,10,0,3,0,2,30,0,2,0,\"\",0\r\n";

QList<qint64> pollTimes(const QList<MonitorHarness::LogLine> &log)
{
    QList<qint64> times;
    for (const auto &line : log)
        if (line.direction == QStringLiteral("RX") && line.bytes == "Q1\r")
            times.append(line.msecs);
    return times;
}

int countReceived(const QList<MonitorHarness::LogLine> &log, const QByteArray &bytes)
{
    int n = 0;
    for (const auto &line : log)
        n += line.direction == QStringLiteral("RX") && line.bytes == bytes;
    return n;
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
    void powerOffIsTheRecorder();
};

void MonitorOnSimulator::showsTheUpsAndPollsEveryTwoSeconds()
{
    MonitorHarness h;
    QVERIFY(h.startConnected(kSettingsCom1));

    QHash<QString, QString> s = h.status();
    QCOMPARE(s.value(QStringLiteral("Label14")), QStringLiteral("UPS Install on:Com1"));
    // The simulator's resting state.
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return st.value(QStringLiteral("Label7(1)")) != QStringLiteral("UnKnown");
        },
        6s, &s));
    QCOMPARE(s.value(QStringLiteral("Label2(0)")), QStringLiteral("220"));
    QCOMPARE(s.value(QStringLiteral("Label2(4)")), QStringLiteral("50"));
    QCOMPARE(s.value(QStringLiteral("lblConnect.color")), QStringLiteral("blue"));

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
    QVERIFY(h.startConnected(kSettingsCom1));

    h.simulatorCommand("silent");
    QHash<QString, QString> s;
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return st.value(QStringLiteral("lblConnect")) == QStringLiteral("No conn");
        },
        12s, &s));
    QCOMPARE(s.value(QStringLiteral("lblConnect.color")), QStringLiteral("red"));
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(s.value(QStringLiteral("Label2(%1)").arg(i)), QStringLiteral("0"));
        QCOMPARE(s.value(QStringLiteral("Label7(%1)").arg(i)), QStringLiteral("UnKnown"));
    }
    const QStringList rest{QStringLiteral("200"), QStringLiteral("200"), QStringLiteral("0"),
                           QStringLiteral("0"),   QStringLiteral("30"),  QStringLiteral("0")};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(s.value(QStringLiteral("Needle(%1)").arg(i)), rest[i]);
    QCOMPARE(s.value(QStringLiteral("lblAc")), QString());
    QCOMPARE(s.value(QStringLiteral("Label13")), QStringLiteral("Ready"));

    h.simulatorCommand("answer");
    QVERIFY(h.waitForStatus(isConnected, 8s, &s));
    QCOMPARE(s.value(QStringLiteral("Label2(0)")), QStringLiteral("220"));

    // Conn, No conn, Conn: three changes of the indicator, three information queries.
    QVERIFY(h.waitForStatus(
        [&h](const auto &) { return countReceived(h.simulatorLog(), "MD\r") >= 3; }, 4s));
    QCOMPARE(countReceived(h.simulatorLog(), "MD\r"), 3);
    QCOMPARE(h.terminateMonitor(), 0);
}

void MonitorOnSimulator::endsCleanlyOnSigterm()
{
    MonitorHarness h;
    QVERIFY(h.startConnected(kSettingsCom1));
    QCOMPARE(h.terminateMonitor(), 0);

    const QByteArray log = h.readFile(QStringLiteral("System.log"));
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
    QVERIFY(h.startConnected(kSettingsCom1));
    h.crashMonitor();

    // Neither its lock nor its status socket keeps the next run from starting.
    QVERIFY(h.startMonitorConnected());
    QCOMPARE(h.terminateMonitor(), 0);
    QCOMPARE(h.readFile(QStringLiteral("System.log")).count("Program start"), 2);
}

void MonitorOnSimulator::signalDuringALoadMessageEndsTheRun()
{
    MonitorHarness h;
    // COM7 is not in the port map: the load stops at the invalid-port message box.
    h.writeSettings("7,10,0,3,0,2,30,0,2,0,\"\",0\r\n");
    // The run owns its lock, so the status query answers while the box is up.
    QVERIFY(h.startMonitor());
    QCOMPARE(h.status().value(QStringLiteral("Timer1.enabled")), QStringLiteral("0"));
    QCOMPARE(h.terminateMonitor(), 0);
    const QByteArray log = h.readFile(QStringLiteral("System.log"));
    QCOMPARE(log.count("Program start"), 1);
    QVERIFY2(log.endsWith("Program end\"\r\n"), log.constData());
    QCOMPARE(h.statusExitCode(), 1);
}

void MonitorOnSimulator::powerOffIsTheRecorder()
{
    // The other cases count on the power-off being recorded: run the configured command as
    // the monitor does, split into words without a shell.
    MonitorHarness h;
    QCOMPARE(h.powerOffCalls(), QStringList());
    const QStringList argv =
        PlatformConfig::from(PlatformFile::find(h.folder())).shutdownCommandArgv();
    QVERIFY(!argv.isEmpty());
    for (const QStringList &extra :
         {QStringList(), QStringList{QStringLiteral("-h"), QStringLiteral("now")}}) {
        QProcess run;
        run.start(argv.first(), argv.mid(1) + extra);
        QVERIFY(run.waitForFinished(10000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
    }
    QCOMPARE(h.powerOffCalls(), (QStringList{QStringLiteral(""), QStringLiteral("-h now")}));
}

QTEST_GUILESS_MAIN(MonitorOnSimulator)
#include "test_monitor_on_simulator.moc"
