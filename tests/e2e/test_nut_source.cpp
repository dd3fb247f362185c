// The real program following a UPS through Debian's upsd and NUT's Q1 driver on the UPS
// simulator: the readings, a mains failure to our power-off as a NUT secondary, an FSD from
// NUT's primary, stale data, a wrong password and instant commands.
#include "MonitorHarness.h"
#include "NutServer.h"
#include "support/FileBytes.h"
#include "support/NeededTool.h"

#include <QDateTime>
#include <QFile>
#include <QPair>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// 10 minutes of battery: nothing shuts down on its own.
const QByteArray kSettingsLongBattery = "1,10,0,3,0,2,30,2,2,0,\"\",0\r\n";
// 6 s of battery.
const QByteArray kSettingsShortBattery = "1,0,6,0,3,0,30,1,2,0,\"\",0\r\n";
// upsd and its driver poll the simulator too: the first reading takes longer.
constexpr std::chrono::seconds kLinkThroughUpsd{15};

// The monitor follows `nut` instead of its COM1; the power-off asks upsd how many secondaries
// are still logged in, then records the request with the answer.
bool followNut(MonitorHarness &h, const NutServer &nut, const QByteArray &password)
{
    const QString script = h.folder() + QStringLiteral("/poweroff-asks-numlogins.sh");
    if (!writeExecutable(script, "#!/bin/bash\n"
                                 "exec 3<>/dev/tcp/127.0.0.1/" +
                                     QByteArray::number(nut.port()) +
                                     "\n"
                                     "echo 'GET NUMLOGINS kestrel' >&3\n"
                                     "read -r -t 3 answer <&3\n"
                                     "exec '" KESTREL_POWEROFF_RECORDER
                                     "' \"$1\" \"${answer%$'\\r'}\"\n"))
        return false;
    return h.writeFile(QStringLiteral("platform.ini"),
                       "[Shutdown]\r\nCommand=\"" + script.toUtf8() + "\" \"" +
                           h.folder().toUtf8() + "/poweroff-calls.log\"\r\n" +
                           nut.platformSection(password));
}

QByteArray numLogins(const NutServer &nut)
{
    return nut.ask("GET NUMLOGINS kestrel");
}

int occurrences(const QByteArray &text, const QByteArray &what)
{
    return int(text.count(what));
}

// Due in this minute and in the next, so a minute turning during the start still finds it.
QByteArray dueNow(const QByteArray &section, const QByteArray &timeKey)
{
    const QDateTime now = QDateTime::currentDateTime();
    QByteArray ini = "[" + section + "]\r\n";
    for (int n = 1; n <= 2; ++n) {
        const QDateTime due = now.addSecs(60 * (n - 1));
        const QByteArray key = QByteArray::number(n);
        ini += key + "Enable=1\r\n" + key + timeKey + "=" +
               due.time().toString(QStringLiteral("H:mm")).toLatin1() + "\r\n" + key +
               "Date=" + due.date().toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + "\r\n";
    }
    return ini;
}

// --check-shutdown's output and exit code.
QPair<QString, int> checkShutdown(const MonitorHarness &h)
{
    QProcess check;
    check.start(QStringLiteral(KESTREL_MONITOR_EXE),
                {QStringLiteral("--check-shutdown"), QStringLiteral("--program-folder"),
                 h.programFolder()});
    if (!check.waitForFinished(30000))
        return {QString(), -1};
    return {QString::fromUtf8(check.readAllStandardOutput()), check.exitCode()};
}

// The simulator, upsd with its driver on it, and the monitor following upsd.
struct FollowedUps
{
    // Everything but the monitor.
    bool prepare(const QByteArray &settings, const QByteArray &password = NutServer::Password,
                 const QByteArray &instantCommands = "ALL", const QByteArray &schedule = {})
    {
        if (!h.startSimulator())
            return false;
        nut =
            std::make_unique<NutServer>(h.folder() + QStringLiteral("/ups-line"), instantCommands);
        if (!nut->start())
            return false;
        h.writeSettings(settings);
        if (!schedule.isEmpty())
            h.writeFile(QStringLiteral("systimer.ini"), schedule);
        return h.installRecordingCloser() && followNut(h, *nut, password);
    }
    bool start(const QByteArray &settings, const QByteArray &password = NutServer::Password,
               const QByteArray &instantCommands = "ALL", const QByteArray &schedule = {})
    {
        return prepare(settings, password, instantCommands, schedule) && h.startMonitor();
    }
    // Everything, and the monitor's link up through upsd.
    bool startConnected(const QByteArray &settings)
    {
        return prepare(settings) && h.startMonitorConnected(kLinkThroughUpsd);
    }

    MonitorHarness h;
    std::unique_ptr<NutServer> nut;
};

} // namespace

class NutSourceEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        if (!NutServer::installed())
            SKIP_MISSING_TOOL("upsd or nutdrv_qx", "nut-server");
    }
    void theWindowShowsWhatUpsdServes();
    void aMainsFailureEndsInOurPowerOffAfterTheLogout();
    void anFsdFromTheNutPrimaryRunsOurSequence();
    void staleDataIsALostLink();
    void aWrongPasswordIsRefusedAndLoggedOnce();
    void instantCommandsReachTheUps();
    void ourNetworkServerServesTheFollowedUps();
};

void NutSourceEndToEnd::theWindowShowsWhatUpsdServes()
{
    FollowedUps f;
    QVERIFY(f.prepare(kSettingsLongBattery));
    MonitorHarness &h = f.h;
    NutServer &nut = *f.nut;
    const auto [said, exitCode] = checkShutdown(h);
    QVERIFY2(
        said.contains(
            QStringLiteral("UPS source: NUT server ") + nut.monitor() +
            QStringLiteral(" as user kestrel\nNUT login: accepted, as a secondary, unencrypted\n"
                           "UPS switch-off: left to the NUT primary of kestrel@127.0.0.1")),
        qPrintable(said));
    QCOMPARE(exitCode, 0);
    QVERIFY(h.startMonitor());

    QHash<QString, QString> s;
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return isConnected(st) &&
                   st.value(QStringLiteral("Label7(1)")) != QStringLiteral("UnKnown");
        },
        15s, &s));
    QStringList values;
    for (int i = 0; i < 6; ++i)
        values << s.value(QStringLiteral("Label2(%1)").arg(i));
    QCOMPARE(values,
             (QStringList{QStringLiteral("220"), QStringLiteral("219.5"), QStringLiteral("45"),
                          QStringLiteral("96"), QStringLiteral("50"), QStringLiteral("25")}));
    QCOMPARE(s.value(QStringLiteral("lblAc")), QStringLiteral("Normal"));
    QCOMPARE(s.value(QStringLiteral("lblBattIn")), QStringLiteral("On Line"));
    // What the driver knows of the information reply; what it lacks is an empty field.
    QCOMPARE(s.value(QStringLiteral("Label7(1)")), QStringLiteral("KS-1000"));
    QCOMPARE(s.value(QStringLiteral("Label7(2)")), QStringLiteral("V3.0"));
    QCOMPARE(s.value(QStringLiteral("Label7(3)")), QStringLiteral("220V"));
    QCOMPARE(s.value(QStringLiteral("Label7(4)")), QStringLiteral("W"));
    QCOMPARE(s.value(QStringLiteral("Label14")),
             QStringLiteral("UPS Install on:kestrel@127.0.0.1"));
    QCOMPARE(s.value(QStringLiteral("UpsSource")), QStringLiteral("NUT kestrel@127.0.0.1"));
    QCOMPARE(numLogins(nut), QByteArray("NUMLOGINS kestrel 1"));

    // The serial line's rules: the mains fails in the simulator, the window follows.
    h.simulatorCommand("mains-fail");
    QVERIFY(h.waitForStatus(mainsFailed, 10s));
    QCOMPARE(h.terminateMonitor(), 0);
    // The run's end logs out.
    QTRY_COMPARE_WITH_TIMEOUT(numLogins(nut), QByteArray("NUMLOGINS kestrel 0"), 5000);
}

void NutSourceEndToEnd::aMainsFailureEndsInOurPowerOffAfterTheLogout()
{
    FollowedUps f;
    QVERIFY(f.startConnected(kSettingsShortBattery));
    MonitorHarness &h = f.h;
    NutServer &nut = *f.nut;
    QCOMPARE(numLogins(nut), QByteArray("NUMLOGINS kestrel 1"));

    h.simulatorCommand("mains-fail");
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return st.value(QStringLiteral("Label13"))
                .startsWith(QStringLiteral("System Will shutdown after "));
        },
        10s));
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 25000);
    // Asked for only after this machine had logged out of upsd.
    QCOMPARE(h.powerOffCalls().constFirst(), QStringLiteral("NUMLOGINS kestrel 0"));
    // Once the power-off is accepted the switch-off is due; the NUT primary does it.
    QTRY_COMPARE_WITH_TIMEOUT(occurrences(h.readFile(QStringLiteral("System.log")),
                                          "UPS switch-off left to the NUT primary of "
                                          "kestrel@127.0.0.1"),
                              1, 5000);
    QCOMPARE(occurrences(h.readFile(QStringLiteral("System.log")), "System shutdown"), 1);
    // The UPS's switch-off is the NUT primary's: none reached the UPS.
    for (const QByteArray &command :
         SimulatorProcess::received(h.folder() + QStringLiteral("/upssim.log")))
        QVERIFY2(!command.startsWith('S'), command.constData());
    QCOMPARE(h.terminateMonitor(), 0);
}

void NutSourceEndToEnd::anFsdFromTheNutPrimaryRunsOurSequence()
{
    FollowedUps f;
    QVERIFY(f.startConnected(kSettingsLongBattery));
    MonitorHarness &h = f.h;
    NutServer &nut = *f.nut;

    QVERIFY(nut.setForcedShutdown());
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 25000);
    QCOMPARE(h.powerOffCalls().constFirst(), QStringLiteral("NUMLOGINS kestrel 0"));
    const QByteArray log = h.readFile(QStringLiteral("System.log"));
    QCOMPARE(occurrences(log, "Shutdown forced by the NUT primary"), 1);
    QCOMPARE(occurrences(log, "System shutdown"), 1);
    QCOMPARE(h.terminateMonitor(), 0);
}

void NutSourceEndToEnd::staleDataIsALostLink()
{
    FollowedUps f;
    QVERIFY(f.startConnected(kSettingsLongBattery));
    MonitorHarness &h = f.h;
    NutServer &nut = *f.nut;

    nut.pauseDriver();
    QTRY_COMPARE_WITH_TIMEOUT(nut.ask("GET VAR kestrel ups.status"), QByteArray("ERR DATA-STALE"),
                              (NutServer::MaxAge + 5) * 1000);
    QHash<QString, QString> s;
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return st.value(QStringLiteral("lblConnect")) == QStringLiteral("No conn");
        },
        12s, &s));
    QCOMPARE(s.value(QStringLiteral("lblConnect.color")), QStringLiteral("red"));
    QCOMPARE(s.value(QStringLiteral("Label2(1)")), QStringLiteral("0"));
    QCOMPARE(s.value(QStringLiteral("Label7(1)")), QStringLiteral("UnKnown"));

    nut.resumeDriver();
    QVERIFY(h.waitForStatus(isConnected, 15s));
    QCOMPARE(numLogins(nut), QByteArray("NUMLOGINS kestrel 1"));
    QCOMPARE(h.terminateMonitor(), 0);
}

void NutSourceEndToEnd::aWrongPasswordIsRefusedAndLoggedOnce()
{
    FollowedUps f;
    QVERIFY(f.prepare(kSettingsLongBattery, "not-the-password"));
    MonitorHarness &h = f.h;
    NutServer &nut = *f.nut;
    const auto [said, exitCode] = checkShutdown(h);
    QVERIFY2(said.contains(QStringLiteral("NUT login: refused (ACCESS-DENIED)")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("The UPS cannot be followed")), qPrintable(said));
    QCOMPARE(exitCode, 1);
    QVERIFY2(h.readFile(QStringLiteral("System.log")).isEmpty(), "a check logs nothing");
    QVERIFY(h.startMonitor());

    // At start the link is lost at the fourth poll, then again every fourth.
    QHash<QString, QString> s;
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return st.value(QStringLiteral("lblConnect")) == QStringLiteral("No conn");
        },
        15s, &s));
    QCOMPARE(numLogins(nut), QByteArray("NUMLOGINS kestrel 0"));
    QTest::qWait(4000); // two more polls, each trying again
    const QByteArray log = h.readFile(QStringLiteral("System.log"));
    QCOMPARE(occurrences(log, "NUT login to " + nut.monitor().toUtf8() +
                                  " as kestrel refused: ACCESS-DENIED"),
             1);
    QCOMPARE(h.status().value(QStringLiteral("lblConnect")), QStringLiteral("No conn"));
    QCOMPARE(h.terminateMonitor(), 0);
}

void NutSourceEndToEnd::instantCommandsReachTheUps()
{
    // The schedule's "C" becomes shutdown.stop, which this user may not send.
    FollowedUps f;
    QVERIFY(f.start(kSettingsLongBattery, NutServer::Password, "test.battery.start.deep",
                    dueNow("SelfTestToLow", "On") + dueNow("Special", "On")));
    MonitorHarness &h = f.h;

    // "TL" as test.battery.start.deep, through upsd and the driver to the UPS.
    QTRY_VERIFY_WITH_TIMEOUT(h.upsReceived("TL\r") >= 1, 25000);
    QVERIFY(h.waitForStatus([](const auto &st) { return isConnected(st); }, 10s));
    // The start-up is sent at every schedule tick of its minute; its refusal is logged once.
    QTRY_VERIFY_WITH_TIMEOUT(
        occurrences(h.readFile(QStringLiteral("System.log")), "It's time startup ups") >= 2, 15000);
    const QByteArray log = h.readFile(QStringLiteral("System.log"));
    QCOMPARE(occurrences(log, "NUT server refused shutdown.stop: ACCESS-DENIED"), 1);
    QCOMPARE(h.upsReceived("C\r"), 0);
    QCOMPARE(h.terminateMonitor(), 0);
}

void NutSourceEndToEnd::ourNetworkServerServesTheFollowedUps()
{
    FollowedUps f;
    QVERIFY(f.prepare(kSettingsLongBattery));
    MonitorHarness &h = f.h;
    const quint16 port = NutServer::freeLoopbackPort();
    h.writeFile(QStringLiteral("platform.ini"),
                h.readFile(QStringLiteral("platform.ini")) +
                    "[Network]\r\nListen=127.0.0.1:" + QByteArray::number(port) +
                    "\r\nName=onward\r\n[NetworkUsers]\r\nops=primary:0ps\r\n");
    QFile::setPermissions(h.programFolder() + QStringLiteral("/platform.ini"),
                          QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(h.startMonitorConnected(kLinkThroughUpsd));

    // Under its own name, what upsd serves.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(3000));
    const auto ask = [&client](const QByteArray &line) {
        client.write(line + '\n');
        QByteArray reply;
        while (!reply.contains('\n') && client.waitForReadyRead(3000))
            reply += client.readAll();
        return reply.trimmed();
    };
    // Written as the network tools' own Q1 driver writes it.
    QTRY_COMPARE_WITH_TIMEOUT(ask("GET VAR onward input.voltage"),
                              QByteArray("VAR onward input.voltage \"220.0\""), 10000);
    QCOMPARE(ask("GET VAR onward ups.status"), QByteArray("VAR onward ups.status \"OL\""));
    // A primary client's instant command goes on through upsd and its driver to the UPS.
    QCOMPARE(ask("USERNAME ops"), QByteArray("OK"));
    QCOMPARE(ask("PASSWORD 0ps"), QByteArray("OK"));
    QCOMPARE(ask("INSTCMD onward beeper.toggle"), QByteArray("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(h.upsReceived("Q\r"), 1, 10000);
    QCOMPARE(h.terminateMonitor(), 0);
}

QTEST_GUILESS_MAIN(NutSourceEndToEnd)
#include "test_nut_source.moc"
