// What a user and the UPS see of the real program in whole scenarios: power failures and
// their ends, the link dropping, the schedules, the dialler, a second start and a signal.
// Only the outside is judged: the simulators' logs, the program's files, the power-off
// recorder and the window's labels through --status.
#include "MonitorHarness.h"
#include "support/FakeLogind.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// COM1; 8 s of battery, 3 s once low; alerts from the first second (a minute's lead is
// more than the whole time); the UPS told to switch off after one minute ("S01").
const QByteArray kSettingsShortBattery = "1,0,8,0,3,1,30,1,2,0,\"\",0\r\n";
// COM1; 20 s of battery, 3 s once low; no alert lead; "S01".
const QByteArray kSettings20s = "1,0,20,0,3,0,30,1,2,0,\"\",0\r\n";
// COM1; 10 min of battery, so no countdown ends within a test; "S02".
const QByteArray kSettingsLongBattery = "1,10,0,3,0,2,30,2,2,0,\"\",0\r\n";

int countdown(const QHash<QString, QString> &s)
{
    return s.value(QStringLiteral("CountdownSeconds")).toInt();
}

bool counting(const QHash<QString, QString> &s)
{
    return s.value(QStringLiteral("Timer2.enabled")) == QStringLiteral("1");
}

// The daily record's codes, one per 20-byte record (the code after the date and the hour).
QByteArray recordCodes(const QByteArray &records)
{
    QByteArray codes;
    for (qsizetype at = 0; at + 20 <= records.size(); at += 20)
        codes += records.at(at + 16);
    return codes;
}

// Empty when the shutdown ended in this order: the closer's end, the power-off request, the
// UPS's switch-off command, each once; otherwise what was seen.
QString shutdownOrderProblem(const MonitorHarness &h)
{
    // The switch-off follows the power-off request's end; the simulator logs it when it reads it.
    (void)QTest::qWaitFor([&h] { return !h.switchOffTimes().isEmpty(); }, 5000);
    const QList<qint64> closerEnds = h.closerEnds();
    const QList<qint64> powerOffs = h.powerOffTimes();
    const QList<qint64> switchOffs = h.switchOffTimes();
    if (closerEnds.size() == 1 && powerOffs.size() == 1 && switchOffs.size() == 1 &&
        closerEnds[0] <= powerOffs[0] && powerOffs[0] <= switchOffs[0])
        return QString();
    const auto times = [](const QList<qint64> &list) {
        QStringList texts;
        for (qint64 t : list)
            texts << QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("HH:mm:ss.zzz"));
        return QStringLiteral("[%1]").arg(texts.join(QLatin1Char(' ')));
    };
    return QStringLiteral("closer ended %1, power-off asked %2, UPS told to switch off %3")
        .arg(times(closerEnds), times(powerOffs), times(switchOffs));
}

bool countingInTheStatusLine(const QHash<QString, QString> &s)
{
    return s.value(QStringLiteral("Label13")) ==
           QStringLiteral("System Will shutdown after %1 Seconds").arg(countdown(s));
}

// systimer.ini with one section whose entries 1 and 2 are due in this minute and in the
// next one, so a minute boundary during the start cannot make the test miss it.
// timeKey is "On" or "Off"; special days and self-tests both carry a date.
QByteArray dueNowAndNextMinute(const QByteArray &section, const QByteArray &timeKey)
{
    const QDateTime now = QDateTime::currentDateTime();
    QByteArray ini = "[" + section + "]\r\n";
    for (int n = 1; n <= 2; ++n) {
        const QDateTime due = now.addSecs(60 * (n - 1));
        const QByteArray key = QByteArray::number(n);
        ini += key + "Enable=1\r\n";
        ini +=
            key + timeKey + "=" + due.time().toString(QStringLiteral("H:mm")).toLatin1() + "\r\n";
        ini +=
            key + "Date=" + due.date().toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + "\r\n";
    }
    return ini;
}

} // namespace

class UserScenarios : public QObject
{
    Q_OBJECT
private slots:
    void aMainsFailureEndsInOnePowerOff();
    void mainsBackMidCountdownResetsIt();
    void aLowBatteryShortensTheCountdown();
    void aUpsFaultHoldsTheCountdownAtTheFullTime();
    void theLinkLostOnBatteryStillEndsInThePowerOff();
    void theLinkBackWithMainsNormalEndsTheCountdown();
    void aLowBatteryEarlyStillBringsTheAlert();
    void aSignalDuringTheCloserWaitEndsAfterThePowerOff();
    void theWindowAnswersWhileLogindTakesItsTimeToPowerOff();
    void aRefusedPowerOffLeavesTheUpsOnAndTheMonitorUp();
    void aScheduledShutdownPowersOffOnce();
    void aScheduledStartUpSendsCEveryTick();
    void aScheduledSelfTestRunsOnTheUps();
    void aMainsFailureDialsUntilTheCallGoesThrough();
    void aSelfTestShownAsAMainsFailureIsNoOutage();
    void aBlipShorterThanTheOnBatteryDelayIsOnlyLogged();
    void aSecondInstanceEndsWithoutTouchingTheFirst();
    void sigtermDuringACountdownEndsWithoutShutdown();
};

void UserScenarios::aMainsFailureEndsInOnePowerOff()
{
    MonitorHarness h;
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettingsShortBattery));

    h.simulatorCommand("mains-fail");
    QHash<QString, QString> s;
    QVERIFY(h.waitForStatus(mainsFailed, 6s, &s));
    // The countdown runs in the status line and the alert is up.
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return st.value(QStringLiteral("frmAlert.visible")) == QStringLiteral("1") &&
                   st.value(QStringLiteral("Label13"))
                       .startsWith(QStringLiteral("System Will shutdown after "));
        },
        6s, &s));
    QVERIFY2(countdown(s) < 8, qPrintable(s.value(QStringLiteral("CountdownSeconds"))));

    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 20000);
    // The sequence has stopped every timer: nothing asks a second time.
    s = h.status();
    QCOMPARE(s.value(QStringLiteral("Timer1.enabled")), QStringLiteral("0"));
    QCOMPARE(s.value(QStringLiteral("Timer2.enabled")), QStringLiteral("0"));
    QCOMPARE(s.value(QStringLiteral("frmAlert.visible")), QStringLiteral("0"));
    QCOMPARE(s.value(QStringLiteral("Label13")),
             QStringLiteral("Saving files and exit windows..."));

    QCOMPARE(logTexts(h.readFile(QStringLiteral("System.log"))),
             (QStringList{QStringLiteral("Program start"), QStringLiteral("AC fail"),
                          QStringLiteral("System shutdown")}));
    QCOMPARE(recordCodes(h.readFile(QStringLiteral("DateRec.rec"))), QByteArray("1"));

    // The UPS hears its switch-off command only once the power-off was asked for and
    // accepted: it cannot cut the power while the applications still save.
    QTRY_COMPARE_WITH_TIMEOUT(h.upsReceived("S01\r"), 1, 5000);
    const QString order = shutdownOrderProblem(h);
    QVERIFY2(order.isEmpty(), qPrintable(order));

    // Polls have stopped; a power-off asked twice would show by now.
    QVERIFY(!h.waitForPolls(1, 2500ms));
    QCOMPARE(h.powerOffCalls().size(), 1);
    QCOMPARE(h.upsReceived("S01\r"), 1);
    QCOMPARE(h.terminateMonitor(), 0);
}

void UserScenarios::mainsBackMidCountdownResetsIt()
{
    MonitorHarness h;
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettings20s));

    h.simulatorCommand("mains-fail");
    QHash<QString, QString> s;
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            const int left = countdown(st);
            return mainsFailed(st) && left > 0 && left <= 16;
        },
        12s, &s));

    h.simulatorCommand("mains-normal");
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return st.value(QStringLiteral("lblAc")) == QStringLiteral("Normal") &&
                   st.value(QStringLiteral("Timer2.enabled")) == QStringLiteral("0") &&
                   st.value(QStringLiteral("Label13")) == QStringLiteral("Ready");
        },
        6s, &s));
    const int heldAt = countdown(s);
    QVERIFY(h.waitForPolls(2, 8s));
    QCOMPARE(countdown(h.status()), heldAt);

    // A new failure counts from the full time again.
    h.simulatorCommand("mains-fail");
    QVERIFY(h.waitForStatus([](const auto &st) { return countdown(st) >= 18; }, 6s, &s));
    QCOMPARE(h.powerOffCalls(), QStringList());
    QVERIFY(h.closerRuns().isEmpty());
    QCOMPARE(logTexts(h.readFile(QStringLiteral("System.log"))),
             (QStringList{QStringLiteral("Program start"), QStringLiteral("AC fail"),
                          QStringLiteral("AC fail")}));
    QCOMPARE(recordCodes(h.readFile(QStringLiteral("DateRec.rec"))), QByteArray("11"));
    QCOMPARE(h.terminateMonitor(), 0);
}

void UserScenarios::aLowBatteryShortensTheCountdown()
{
    MonitorHarness h;
    // 30 s of battery, 3 s once it is low.
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected("1,0,30,0,3,0,30,1,2,0,\"\",0\r\n"));

    h.simulatorCommand("mains-fail");
    QHash<QString, QString> s;
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return mainsFailed(st) && counting(st) && countdown(st) > 0 && countdown(st) <= 28;
        },
        12s, &s));
    QVERIFY2(countdown(s) > 10, qPrintable(s.value(QStringLiteral("CountdownSeconds"))));

    h.simulatorCommand("battery-low");
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return st.value(QStringLiteral("lblBatt")) == QStringLiteral("Low") &&
                   st.value(QStringLiteral("lblBatt.color")) == QStringLiteral("red") &&
                   countdown(st) <= 3;
        },
        8s, &s));
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 15000);

    QCOMPARE(logTexts(h.readFile(QStringLiteral("System.log"))),
             (QStringList{QStringLiteral("Program start"), QStringLiteral("AC fail"),
                          QStringLiteral("Batt. Low"), QStringLiteral("System shutdown")}));
    QCOMPARE(recordCodes(h.readFile(QStringLiteral("DateRec.rec"))), QByteArray("12"));
    QTRY_COMPARE_WITH_TIMEOUT(h.upsReceived("S01\r"), 1, 5000);
    QCOMPARE(h.closerRuns().size(), 1);
    QCOMPARE(h.terminateMonitor(), 0);
}

void UserScenarios::aUpsFaultHoldsTheCountdownAtTheFullTime()
{
    MonitorHarness h;
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettings20s));

    // The countdown is armed, but with mains present it never runs down.
    h.simulatorCommand("fault");
    QHash<QString, QString> s;
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return st.value(QStringLiteral("lblUps")) == QStringLiteral("Fail") &&
                   st.value(QStringLiteral("lblUps.color")) == QStringLiteral("red") &&
                   counting(st) &&
                   st.value(QStringLiteral("Label13")) ==
                       QStringLiteral("System Will shutdown after 20 Seconds");
        },
        8s, &s));
    QCOMPARE(s.value(QStringLiteral("lblAc")), QStringLiteral("Normal"));
    QVERIFY(h.waitForPolls(3, 10s));
    s = h.status();
    QVERIFY(counting(s));
    QCOMPARE(countdown(s), 20);

    h.simulatorCommand("fault-clear");
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return st.value(QStringLiteral("lblUps")) == QStringLiteral("Normal") &&
                   !counting(st) && st.value(QStringLiteral("Label13")) == QStringLiteral("Ready");
        },
        6s, &s));
    QCOMPARE(h.powerOffCalls(), QStringList());
    QVERIFY(h.closerRuns().isEmpty());
    // A UPS failure is logged and recorded as a low battery.
    QCOMPARE(logTexts(h.readFile(QStringLiteral("System.log"))),
             (QStringList{QStringLiteral("Program start"), QStringLiteral("Batt. Low")}));
    QCOMPARE(recordCodes(h.readFile(QStringLiteral("DateRec.rec"))), QByteArray("2"));
    QCOMPARE(h.terminateMonitor(), 0);
}

void UserScenarios::theLinkLostOnBatteryStillEndsInThePowerOff()
{
    MonitorHarness h;
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettings20s));

    h.simulatorCommand("mains-fail");
    QHash<QString, QString> s;
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return mainsFailed(st) && counting(st) && countdown(st) > 0 && countdown(st) <= 17;
        },
        12s, &s));

    // The UPS (or its cable, or its USB adapter) stops answering and never comes back.
    h.simulatorCommand("silent");
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return st.value(QStringLiteral("lblConnect")) == QStringLiteral("No conn");
        },
        15s, &s));
    const int lostAt = countdown(s);
    // The count goes on where it stood, in the status line; warning line 1 stays.
    QVERIFY2(counting(s) && countingInTheStatusLine(s),
             qPrintable(s.value(QStringLiteral("Timer2.enabled")) + QStringLiteral(" ") +
                        s.value(QStringLiteral("Label13"))));
    QCOMPARE(s.value(QStringLiteral("lblAlert(1).visible")), QStringLiteral("1"));
    QCOMPARE(s.value(QStringLiteral("lblAlert(1)")),
             QStringLiteral("Warning!AC fail!Remove Ups and loads before startup dynamo."));
    QVERIFY(h.waitForStatus(
        [lostAt](const auto &st) {
            return countdown(st) < lostAt && countingInTheStatusLine(st) &&
                   st.value(QStringLiteral("lblConnect")) == QStringLiteral("No conn");
        },
        5s, &s));

    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 30000);
    QVERIFY(!isConnected(h.status()));
    QCOMPARE(logTexts(h.readFile(QStringLiteral("System.log"))),
             (QStringList{QStringLiteral("Program start"), QStringLiteral("AC fail"),
                          QStringLiteral("System shutdown")}));
    QCOMPARE(recordCodes(h.readFile(QStringLiteral("DateRec.rec"))), QByteArray("1"));
    // A silent UPS still obeys: it is told to switch off after the power-off request.
    const QString order = shutdownOrderProblem(h);
    QVERIFY2(order.isEmpty(), qPrintable(order));
    QCOMPARE(h.terminateMonitor(), 0);
}

void UserScenarios::theLinkBackWithMainsNormalEndsTheCountdown()
{
    MonitorHarness h;
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettings20s));

    h.simulatorCommand("mains-fail");
    QVERIFY(h.waitForStatus([](const auto &st) { return mainsFailed(st) && counting(st); }, 8s));
    h.simulatorCommand("silent");
    QHash<QString, QString> s;
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return st.value(QStringLiteral("lblConnect")) == QStringLiteral("No conn") &&
                   counting(st);
        },
        15s, &s));

    // Mains came back while nobody could hear it: the first reply decides.
    h.simulatorCommand("mains-normal");
    h.simulatorCommand("answer");
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return isConnected(st) &&
                   st.value(QStringLiteral("lblAc")) == QStringLiteral("Normal") && !counting(st) &&
                   st.value(QStringLiteral("Label13")) == QStringLiteral("Ready");
        },
        10s, &s));
    const int heldAt = countdown(s);
    QVERIFY2(heldAt > 0, qPrintable(s.value(QStringLiteral("CountdownSeconds"))));
    QVERIFY(h.waitForPolls(2, 8s));
    QCOMPARE(countdown(h.status()), heldAt);
    QCOMPARE(h.powerOffCalls(), QStringList());
    QVERIFY(h.closerRuns().isEmpty());
    QCOMPARE(h.switchOffTimes(), QList<qint64>());
    QCOMPARE(h.terminateMonitor(), 0);
}

void UserScenarios::aLowBatteryEarlyStillBringsTheAlert()
{
    MonitorHarness h;
    // COM1; 90 s of battery, 8 s once low, alerts from 1 minute before the end, "S01".
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected("1,1,30,0,8,1,30,1,2,0,\"\",0\r\n"));

    h.simulatorCommand("mains-fail");
    QHash<QString, QString> s;
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return mainsFailed(st) && counting(st) && countdown(st) > 0 && countdown(st) < 90;
        },
        8s, &s));
    QVERIFY2(countdown(s) > 60, qPrintable(s.value(QStringLiteral("CountdownSeconds"))));
    QCOMPARE(s.value(QStringLiteral("frmAlert.visible")), QStringLiteral("0"));

    // Long before the warning's start as counted from the failure, the battery is low.
    h.simulatorCommand("battery-low");
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return st.value(QStringLiteral("frmAlert.visible")) == QStringLiteral("1") &&
                   countdown(st) <= 8;
        },
        8s, &s));
    QCOMPARE(h.powerOffCalls(), QStringList());
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 20000);
    QCOMPARE(logTexts(h.readFile(QStringLiteral("System.log"))),
             (QStringList{QStringLiteral("Program start"), QStringLiteral("AC fail"),
                          QStringLiteral("Batt. Low"), QStringLiteral("System shutdown")}));
    QCOMPARE(h.terminateMonitor(), 0);
}

// SIGTERM, as the system sends it; SIGINT and SIGHUP take the same path. The system stops the
// closer with the program: the power-off is asked for at once, and the run ends with its answer.
void UserScenarios::aSignalDuringTheCloserWaitEndsAfterThePowerOff()
{
    const int signalNumber = SIGTERM;
    MonitorHarness h;
    // The closer takes its time, as one that waits on a "Save changes?" question does.
    QVERIFY(h.installRecordingCloser(3s));
    QVERIFY(h.startConnected(kSettingsShortBattery));

    h.simulatorCommand("mains-fail");
    QTRY_COMPARE_WITH_TIMEOUT(h.closerRuns().size(), 1, 20000);
    const qint64 signalled = QDateTime::currentMSecsSinceEpoch();
    h.signalMonitor(signalNumber);

    QCOMPARE(h.waitForMonitorEnd(20s), 0);
    QCOMPARE(h.powerOffCalls().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(h.switchOffTimes().size(), 1, 5000);
    const qint64 powerOff = h.powerOffTimes().value(0);
    QVERIFY2(
        powerOff >= signalled && powerOff - signalled < 1500,
        qPrintable(QStringLiteral("power-off %1 ms after the signal").arg(powerOff - signalled)));
    QVERIFY(h.switchOffTimes()[0] >= powerOff);
    // The closer was not waited for; it goes on by itself.
    QTRY_COMPARE_WITH_TIMEOUT(h.closerEnds().size(), 1, 5000);
    QVERIFY(h.closerEnds()[0] > powerOff);
    QCOMPARE(logTexts(h.readFile(QStringLiteral("System.log"))),
             (QStringList{QStringLiteral("Program start"), QStringLiteral("AC fail"),
                          QStringLiteral("System shutdown"),
                          QStringLiteral("Signal %1 during the shutdown: the power-off is asked "
                                         "for now, without waiting for the application closer")
                              .arg(signalNumber),
                          QStringLiteral("Program end")}));
}

// The power-off through logind, which answers late (busy stopping other things, say): the window
// keeps being served meanwhile, a signal waits for the answer, and the UPS hears its switch-off
// only once the answer has come.
void UserScenarios::theWindowAnswersWhileLogindTakesItsTimeToPowerOff()
{
    constexpr auto delay = 3s;
    LogindOnItsOwnBus own(delay);
    QVERIFY(own.isValid());
    MonitorHarness h;
    own.logind.powerOffRecord = h.folder() + QStringLiteral("/logind-power-offs");
    QVERIFY(h.powerOffThroughLogind(own.bus.address()));
    QVERIFY(h.startConnected(kSettingsShortBattery));

    h.simulatorCommand("mains-fail");
    QTRY_VERIFY_WITH_TIMEOUT(!h.readFile(QStringLiteral("logind-power-offs")).isEmpty(), 20000);
    const qint64 askedAt =
        h.readFile(QStringLiteral("logind-power-offs")).split(' ').value(0).toLongLong();

    // Blocked on logind, the window would answer only with logind.
    QElapsedTimer query;
    query.start();
    const QHash<QString, QString> s = h.status();
    QVERIFY2(query.elapsed() < 1500, qPrintable(QString::number(query.elapsed())));
    QCOMPARE(s.value(QStringLiteral("Label13")),
             QStringLiteral("Saving files and exit windows..."));
    h.signalMonitor(SIGTERM);
    QTest::qWait(300);
    QVERIFY(h.monitorRunning());
    QCOMPARE(h.upsReceived("S01\r"), 0);

    QCOMPARE(h.waitForMonitorEnd(20s), 0);
    QTRY_COMPARE_WITH_TIMEOUT(h.switchOffTimes().size(), 1, 5000);
    const QList<qint64> switchOffs = h.switchOffTimes();
    QVERIFY2(switchOffs[0] >= askedAt + std::chrono::milliseconds(delay).count() - 50,
             qPrintable(QStringLiteral("%1 ms after the request").arg(switchOffs[0] - askedAt)));
    QCOMPARE(own.logind.powerOffs.size(), 1);
    const QStringList texts = logTexts(h.readFile(QStringLiteral("System.log")));
    QCOMPARE(texts.mid(texts.size() - 2),
             (QStringList{QStringLiteral("Signal %1 during the shutdown: the program ends after "
                                         "the power-off request")
                              .arg(SIGTERM),
                          QStringLiteral("Program end")}));
}

void UserScenarios::aRefusedPowerOffLeavesTheUpsOnAndTheMonitorUp()
{
    MonitorHarness h;
    QVERIFY(h.refusePowerOff());
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettingsShortBattery));

    h.simulatorCommand("mains-fail");
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(h.readFile(QStringLiteral("System.log")).contains("Power-off refused"),
                             5000);

    // Up, answering and reading the UPS again, the countdown stopped at its end; the UPS was
    // never told to switch off, and the power-off is asked again in half a minute.
    QVERIFY(h.waitForPolls(2, 8s));
    QHash<QString, QString> s = h.status();
    QCOMPARE(s.value(QStringLiteral("Label13")),
             QStringLiteral("Power-off refused: asked again every 30 s"));
    QCOMPARE(s.value(QStringLiteral("Timer1.enabled")), QStringLiteral("1"));
    QCOMPARE(s.value(QStringLiteral("Timer2.enabled")), QStringLiteral("0"));
    QCOMPARE(s.value(QStringLiteral("ShutdownPhase")), QStringLiteral("refused"));
    QVERIFY(mainsFailed(s));
    QCOMPARE(h.switchOffTimes(), QList<qint64>());
    QCOMPARE(h.powerOffCalls().size(), 1);
    const QStringList texts = logTexts(h.readFile(QStringLiteral("System.log")));
    QCOMPARE(texts.mid(0, 3),
             (QStringList{QStringLiteral("Program start"), QStringLiteral("AC fail"),
                          QStringLiteral("System shutdown")}));
    QVERIFY2(texts.value(3).startsWith(QStringLiteral("Power-off refused: ")) &&
                 texts.value(3).endsWith(QStringLiteral("; the UPS was not told to switch off")),
             qPrintable(texts.join(QStringLiteral(" | "))));

    // The window sees mains come back, and the shutdown is called off.
    h.simulatorCommand("mains-normal");
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return !mainsFailed(st) &&
                   st.value(QStringLiteral("lblAc")) == QLatin1String("Normal") &&
                   st.value(QStringLiteral("ShutdownPhase")) == QLatin1String("idle") &&
                   st.value(QStringLiteral("Label13")) == QLatin1String("Ready");
        },
        10s, &s));
    QCOMPARE(logTexts(h.readFile(QStringLiteral("System.log"))).value(4),
             QStringLiteral("Mains is normal: the refused power-off is not asked for again, and "
                            "the UPS is watched as before"));
    // Its message boxes wait for the user; a signal still ends the run.
    QCOMPARE(h.terminateMonitor(), 0);
    QCOMPARE(logTexts(h.readFile(QStringLiteral("System.log"))).last(),
             QStringLiteral("Program end"));
}

void UserScenarios::aScheduledShutdownPowersOffOnce()
{
    MonitorHarness h;
    h.writeFile(QStringLiteral("systimer.ini"), dueNowAndNextMinute("Special", "Off"));
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startOnSimulator(kSettingsLongBattery));

    // The runner looks every 5 s from the window's load on.
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 20000);
    const QHash<QString, QString> s = h.status();
    QCOMPARE(s.value(QStringLiteral("Label13")),
             QStringLiteral("Saving files and exit windows..."));
    QCOMPARE(s.value(QStringLiteral("Timer1.enabled")), QStringLiteral("0"));
    QCOMPARE(
        logTexts(h.readFile(QStringLiteral("System.log"))),
        (QStringList{QStringLiteral("Program start"), QStringLiteral("It's time shutdown ups")}));
    QCOMPARE(recordCodes(h.readFile(QStringLiteral("DateRec.rec"))), QByteArray("0"));
    QTRY_COMPARE_WITH_TIMEOUT(h.upsReceived("S02\r"), 1, 5000);
    const QString order = shutdownOrderProblem(h);
    QVERIFY2(order.isEmpty(), qPrintable(order));

    // The rest of the minute does not start it again.
    QVERIFY(!h.waitForPolls(1, 6s));
    QCOMPARE(h.powerOffCalls().size(), 1);
    QCOMPARE(h.upsReceived("S02\r"), 1);
    QCOMPARE(h.upsReceived("C\r"), 0);
    QCOMPARE(h.terminateMonitor(), 0);
}

void UserScenarios::aScheduledStartUpSendsCEveryTick()
{
    MonitorHarness h;
    h.writeFile(QStringLiteral("systimer.ini"), dueNowAndNextMinute("Special", "On"));
    QVERIFY(h.startOnSimulator(kSettingsLongBattery));

    // Every tick of a due minute tells the UPS again.
    QTRY_VERIFY_WITH_TIMEOUT(h.upsReceived("C\r") >= 2, 25000);
    const QStringList texts = logTexts(h.readFile(QStringLiteral("System.log")));
    QCOMPARE(texts.first(), QStringLiteral("Program start"));
    QVERIFY(texts.size() >= 3);
    for (const QString &text : texts.mid(1))
        QCOMPARE(text, QStringLiteral("It's time startup ups"));
    QVERIFY(h.status().value(QStringLiteral("Timer1.enabled")) == QStringLiteral("1"));
    QCOMPARE(h.powerOffCalls(), QStringList());
    QCOMPARE(h.readFile(QStringLiteral("DateRec.rec")), QByteArray());
    QCOMPARE(h.terminateMonitor(), 0);
}

void UserScenarios::aScheduledSelfTestRunsOnTheUps()
{
    MonitorHarness h;
    h.writeFile(QStringLiteral("systimer.ini"), dueNowAndNextMinute("SelfTestToLow", "On"));
    QVERIFY(h.startOnSimulator(kSettingsLongBattery));

    QTRY_VERIFY_WITH_TIMEOUT(h.upsReceived("TL\r") >= 1, 20000);
    // The UPS runs its test: its next replies carry the self-test bit (b2).
    QTRY_VERIFY_WITH_TIMEOUT(
        [&h] {
            for (const auto &line : h.simulatorLog())
                if (line.direction == QStringLiteral("TX") && line.bytes.startsWith('(') &&
                    line.bytes.endsWith("00000100\r"))
                    return true;
            return false;
        }(),
        10000);
    QVERIFY(isConnected(h.status()));
    // A self-test is not logged and is no power event.
    QCOMPARE(logTexts(h.readFile(QStringLiteral("System.log"))),
             QStringList{QStringLiteral("Program start")});
    QCOMPARE(h.readFile(QStringLiteral("DateRec.rec")), QByteArray());
    QCOMPARE(h.powerOffCalls(), QStringList());
    QCOMPARE(h.terminateMonitor(), 0);
}

void UserScenarios::aMainsFailureDialsUntilTheCallGoesThrough()
{
    MonitorHarness h;
    QVERIFY(h.startModemSimulator(QStringLiteral("busy,ok")));
    // Modem on COM2, dial on mains failure, 10 minutes of battery.
    QVERIFY(h.startConnected("1,10,0,3,0,2,30,0,2,100,\" 6601234 \",0\r\n"));
    QVERIFY(h.modemLog().isEmpty());

    h.simulatorCommand("mains-fail");
    QVERIFY(h.waitForStatus(mainsFailed, 6s));
    // The busy line, a redial, the call that goes through and its hang-up 21 s later.
    const auto hungUpAfterSecondDial = [&h] {
        bool second = false;
        for (const auto &line : h.modemLog()) {
            second = second ||
                     (line.direction == QStringLiteral("EV") && line.bytes.startsWith("dial 2 "));
            if (second && line.direction == QStringLiteral("RX") && line.bytes == "ATH\r")
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(hungUpAfterSecondDial(), 45000);

    QList<QByteArray> events;
    QList<qint64> dialsAt;
    QList<qint64> hangUpsAt;
    for (const auto &line : h.modemLog()) {
        if (line.direction == QStringLiteral("EV"))
            events.append(line.bytes);
        if (line.direction == QStringLiteral("RX") && line.bytes == "ATDT6601234;\r")
            dialsAt.append(line.msecs);
        if (line.direction == QStringLiteral("RX") && line.bytes == "ATH\r")
            hangUpsAt.append(line.msecs);
    }
    QCOMPARE(events.mid(0, 2), (QList<QByteArray>{"dial 1 T6601234; busy", "dial 2 T6601234; ok"}));
    QVERIFY(hangUpsAt.size() >= 2 && dialsAt.size() >= 2);
    QVERIFY(dialsAt[0] <= hangUpsAt[0] && hangUpsAt[0] <= dialsAt[1]);
    // Lower bounds only: a loaded machine makes the pauses longer, never shorter.
    QVERIFY2(dialsAt[1] - hangUpsAt[0] >= 2900,
             qPrintable(QString::number(dialsAt[1] - hangUpsAt[0])));
    QVERIFY2(hangUpsAt[1] - dialsAt[1] >= 20000,
             qPrintable(QString::number(hangUpsAt[1] - dialsAt[1])));

    // The countdown and the polls went on meanwhile; the failure is logged once.
    const QHash<QString, QString> s = h.status();
    QVERIFY(counting(s));
    QVERIFY2(countdown(s) < 580, qPrintable(s.value(QStringLiteral("CountdownSeconds"))));
    QVERIFY(isConnected(s));
    QCOMPARE(logTexts(h.readFile(QStringLiteral("System.log"))),
             (QStringList{QStringLiteral("Program start"), QStringLiteral("AC fail")}));
    QCOMPARE(h.powerOffCalls(), QStringList());
    QCOMPARE(h.terminateMonitor(), 0);
}

void UserScenarios::aSelfTestShownAsAMainsFailureIsNoOutage()
{
    MonitorHarness h;
    QVERIFY(h.startModemSimulator(QStringLiteral("ok")));
    // Modem on COM2, dial on mains failure, 10 minutes of battery.
    QVERIFY(h.startConnected("1,10,0,3,0,2,30,0,2,100,\" 6601234 \",0\r\n"));

    // The UPS's own 10 s test, reported with the mains bit as well as the test bit.
    h.simulatorCommand("test-mains on");
    h.simulatorCommand("self-test");
    bool acted = false;
    const auto noteCount = [&acted](const QHash<QString, QString> &st) {
        acted = acted || counting(st) || !st.value(QStringLiteral("Label13")).startsWith(u'R');
    };
    QVERIFY(h.waitForStatus(
        [&](const auto &st) {
            noteCount(st);
            return mainsFailed(st);
        },
        6s));
    QVERIFY(h.waitForStatus(
        [&](const auto &st) {
            noteCount(st);
            return st.value(QStringLiteral("lblAc")) == QStringLiteral("Normal");
        },
        16s));
    // Past the dialer's 5 s confirmation of a failure armed at the test's end.
    QVERIFY(h.waitForPolls(3, 10s));
    noteCount(h.status());

    QVERIFY(!acted);
    QCOMPARE(h.modemLog().size(), 0);
    const QStringList log = logTexts(h.readFile(QStringLiteral("System.log")));
    QCOMPARE(log.size(), 2);
    QVERIFY2(log[1].startsWith(QStringLiteral("UPS self-test (started at the UPS) passed after ")),
             qPrintable(log.join(u'|')));
    QCOMPARE(h.readFile(QStringLiteral("DateRec.rec")), QByteArray());
    QCOMPARE(h.powerOffCalls(), QStringList());
    QCOMPARE(h.terminateMonitor(), 0);
}

void UserScenarios::aBlipShorterThanTheOnBatteryDelayIsOnlyLogged()
{
    MonitorHarness h;
    QFile platform(h.programFolder() + QStringLiteral("/platform.ini"));
    QVERIFY(platform.open(QIODevice::Append));
    platform.write("[Protection]\r\nOnBatteryDelaySec=5\r\n");
    platform.close();
    QVERIFY(h.startConnected(kSettingsLongBattery));

    h.simulatorCommand("mains-fail");
    QVERIFY(h.waitForStatus(mainsFailed, 6s));
    QVERIFY(h.waitForPolls(1, 4s));
    h.simulatorCommand("mains-normal");
    QHash<QString, QString> s;
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return st.value(QStringLiteral("lblAc")) == QStringLiteral("Normal");
        },
        6s, &s));
    QVERIFY(!counting(s));
    QStringList log = logTexts(h.readFile(QStringLiteral("System.log")));
    QCOMPARE(log.size(), 2);
    QVERIFY2(log[1].endsWith(QStringLiteral("less than the on-battery delay of 5 s: nothing done")),
             qPrintable(log[1]));
    QCOMPARE(h.readFile(QStringLiteral("DateRec.rec")), QByteArray());

    // A failure that lasts: counted once the delay is over, from where its start puts it.
    h.simulatorCommand("mains-fail");
    QElapsedTimer sinceFailure;
    sinceFailure.start();
    QVERIFY(h.waitForStatus(mainsFailed, 6s, &s));
    QVERIFY(!counting(s));
    QVERIFY(h.waitForStatus(counting, 12s, &s));
    QVERIFY2(sinceFailure.elapsed() >= 4000, qPrintable(QString::number(sinceFailure.elapsed())));
    QVERIFY2(countdown(s) <= 595, qPrintable(s.value(QStringLiteral("CountdownSeconds"))));
    log = logTexts(h.readFile(QStringLiteral("System.log")));
    QCOMPARE(log.mid(2), QStringList{QStringLiteral("AC fail")});
    QCOMPARE(recordCodes(h.readFile(QStringLiteral("DateRec.rec"))), QByteArray("1"));
    QCOMPARE(h.powerOffCalls(), QStringList());
    QCOMPARE(h.terminateMonitor(), 0);
}

void UserScenarios::aSecondInstanceEndsWithoutTouchingTheFirst()
{
    MonitorHarness h;
    QVERIFY(h.startConnected(kSettingsLongBattery));
    const QByteArray logBefore = h.readFile(QStringLiteral("System.log"));

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(KESTREL_MONITOR_EXE),
                 {QStringLiteral("--program-folder"), h.folder()});
    QVERIFY(second.waitForStarted(5000));
    // Its "Have been run" box waits for an OK nobody gives without a display; the
    // signal that ends a session ends it there.
    if (!second.waitForFinished(5000)) {
        ::kill(pid_t(second.processId()), SIGTERM);
        QVERIFY(second.waitForFinished(10000));
    }
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    // The first goes on polling its UPS, answers queries, and the log is its alone.
    QVERIFY(h.waitForPolls(2, 8s));
    QVERIFY(isConnected(h.status()));
    QCOMPARE(h.readFile(QStringLiteral("System.log")), logBefore);
    QCOMPARE(h.terminateMonitor(), 0);
    QCOMPARE(logTexts(h.readFile(QStringLiteral("System.log"))),
             (QStringList{QStringLiteral("Program start"), QStringLiteral("Program end")}));
}

void UserScenarios::sigtermDuringACountdownEndsWithoutShutdown()
{
    MonitorHarness h;
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettings20s));

    h.simulatorCommand("mains-fail");
    QVERIFY(h.waitForStatus(
        [](const auto &st) {
            return mainsFailed(st) && counting(st) && countdown(st) > 0 && countdown(st) < 19;
        },
        10s));
    QCOMPARE(h.terminateMonitor(), 0);

    // Said, since the protection ends with the program.
    const QStringList texts = logTexts(h.readFile(QStringLiteral("System.log")));
    QCOMPARE(texts.size(), 4);
    QCOMPARE(texts.mid(0, 2),
             (QStringList{QStringLiteral("Program start"), QStringLiteral("AC fail")}));
    QVERIFY2(texts[2].startsWith(QStringLiteral("Signal 15 during a countdown (")) &&
                 texts[2].endsWith(QStringLiteral(" s left): the protection ends with the "
                                                  "program; started again during this outage, "
                                                  "it goes on with the count")),
             qPrintable(texts[2]));
    QCOMPARE(texts[3], QStringLiteral("Program end"));
    QCOMPARE(h.powerOffCalls(), QStringList());
    QVERIFY(h.closerRuns().isEmpty());
    QCOMPARE(h.upsReceived("S01\r"), 0);
    // The line is let go: polls stop with the program.
    QVERIFY(!h.waitForPolls(1, 3s));
}

QTEST_GUILESS_MAIN(UserScenarios)
#include "test_user_scenarios.moc"
