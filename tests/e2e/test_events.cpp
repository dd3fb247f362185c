// The event command of platform.ini as the real program runs it through an outage, on the UPS
// simulator, with a script that records what it was given and the power-off a recorder.
#include "MonitorHarness.h"
#include "support/HttpListener.h"

#include <QFile>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// COM1; 8 s of battery, 3 s once low; alerts from the first second; "S01".
const QByteArray kSettingsShortBattery = "1,0,8,0,3,1,30,1,2,0,\"\",0\r\n";

// One line per run: NOTIFYTYPE, KESTREL_EVENT, UPSNAME, the time left, the argument count and
// the message.
const QByteArray kRecorder = "#!/bin/sh\n"
                             "printf '%s|%s|%s|%s|%s|%s\\n' \"$NOTIFYTYPE\" \"$KESTREL_EVENT\" "
                             "\"$UPSNAME\" \"$KESTREL_TIME_LEFT\" \"$#\" \"$1\" >> \"$0.log\"\n";

struct Run
{
    QString notifyType;
    QString event;
    QString upsName;
    QString timeLeft;
    QString message;
};

QList<Run> runsIn(const QByteArray &log)
{
    QList<Run> runs;
    for (const QByteArray &line : log.split('\n')) {
        const QStringList f = QString::fromUtf8(line).split(u'|');
        if (f.size() == 6 && f[4] == u"1")
            runs.append({f[0], f[1], f[2], f[3], f[5]});
    }
    return runs;
}

QStringList eventsOf(const QList<Run> &runs)
{
    QStringList events;
    for (const Run &run : runs)
        events << run.notifyType + u' ' + run.event;
    return events;
}

// "ONLINE online, ONBATT on-battery": the runs a case expects.
QStringList expected(const char *runs)
{
    return QString::fromLatin1(runs).split(QStringLiteral(", "));
}

// The recorder as the event command; `refused`: the power-off is refused.
bool setUp(MonitorHarness &h, bool service, bool refused)
{
    if (service)
        h.useServiceMode();
    if (!h.installRecordingCloser() || (refused && !h.refusePowerOff()))
        return false;
    const QString script = h.programFolder() + QStringLiteral("/notify.sh");
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly) || file.write(kRecorder) != kRecorder.size() ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    file.close();
    return h.writeFile(QStringLiteral("platform.ini"),
                       h.readFile(QStringLiteral("platform.ini")) +
                           "[Events]\r\nCommand=notify.sh\r\nTimeLimit=10\r\n");
}

} // namespace

class Events : public QObject
{
    Q_OBJECT
private slots:
    void aMainsFailureThroughToThePowerOff_data();
    void aMainsFailureThroughToThePowerOff();
    void aRefusedPowerOffThenMainsBack();
    void theWebhookGetsTheOutageOnceTheServerIsBack();
};

void Events::aMainsFailureThroughToThePowerOff_data()
{
    QTest::addColumn<bool>("service");
    QTest::newRow("desktop program") << false;
    QTest::newRow("service") << true;
}

void Events::aMainsFailureThroughToThePowerOff()
{
    QFETCH(bool, service);
    MonitorHarness h;
    QVERIFY(setUp(h, service, false));
    QVERIFY(h.startConnected(kSettingsShortBattery));
    const QString log = QStringLiteral("notify.sh.log");
    QTRY_COMPARE_WITH_TIMEOUT(runsIn(h.readFile(log)).size(), 1, 10000);

    h.simulatorCommand("mains-fail");
    QVERIFY(h.waitForStatus(
        [](const auto &s) {
            return s.value(QStringLiteral("Timer2.enabled")) == QStringLiteral("1") &&
                   s.value(QStringLiteral("CountdownSeconds")).toInt() < 8;
        },
        8s));
    h.simulatorCommand("battery-low");
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(runsIn(h.readFile(log)).size() >= 6, 10000);
    QTest::qWait(500); // a run too many would show by now

    const QList<Run> runs = runsIn(h.readFile(log));
    QCOMPARE(eventsOf(runs),
             expected("ONLINE online, ONBATT on-battery, COUNTDOWN countdown-started, ALERT "
                      "alert-shown, LOWBATT low-battery, SHUTDOWN shutdown-begun"));
    for (const Run &run : runs)
        QCOMPARE(run.upsName, QStringLiteral("kestrel"));
    // The countdown's events carry the time left, from the whole battery time at its start;
    // those before it none.
    QCOMPARE(runs[1].timeLeft, QString());
    QCOMPARE(runs[2].timeLeft, QStringLiteral("8"));
    QVERIFY2(runs[3].timeLeft.toInt() > 0 && runs[3].timeLeft.toInt() < 8,
             qPrintable(runs[3].timeLeft));
    QCOMPARE(runs[2].message, QStringLiteral("The computer shuts down in %1 s unless mains power "
                                             "returns.")
                                  .arg(runs[2].timeLeft));
    QCOMPARE(runs[1].message, QStringLiteral("Mains power failed. The UPS runs on its battery."));
    // The script's runs leave no failure in the log.
    QVERIFY(!h.readFile(QStringLiteral("System.log")).contains("Event command"));
    QCOMPARE(h.terminateMonitor(), 0);
}

void Events::aRefusedPowerOffThenMainsBack()
{
    MonitorHarness h;
    QVERIFY(setUp(h, false, true));
    QVERIFY(h.startConnected(kSettingsShortBattery));
    const QString log = QStringLiteral("notify.sh.log");
    h.simulatorCommand("mains-fail");
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(runsIn(h.readFile(log)).size() >= 6, 10000);
    h.simulatorCommand("mains-normal");
    QTRY_VERIFY_WITH_TIMEOUT(runsIn(h.readFile(log)).size() >= 7, 10000);
    QTest::qWait(500);

    const QList<Run> runs = runsIn(h.readFile(log));
    QCOMPARE(
        eventsOf(runs),
        expected(
            "ONLINE online, ONBATT on-battery, COUNTDOWN countdown-started, ALERT alert-shown, "
            "SHUTDOWN shutdown-begun, NOPOWEROFF power-off-refused, ONLINE mains-back"));
    QVERIFY2(runs[5].message.startsWith(QStringLiteral("The power-off was refused (")),
             qPrintable(runs[5].message));
    QCOMPARE(h.terminateMonitor(), 0);
}

// The server down while mains fails, the program started again meanwhile, then the server back:
// the posts arrive in the order of the events, none lost and none twice.
void Events::theWebhookGetsTheOutageOnceTheServerIsBack()
{
    MonitorHarness h;
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    QVERIFY(h.writeFile(QStringLiteral("platform.ini"),
                        h.readFile(QStringLiteral("platform.ini")) +
                            QStringLiteral("[Webhook]\r\nUrl=http://127.0.0.1:%1/ups\r\n"
                                           "Topic=kestrel-test\r\n")
                                .arg(port)
                                .toLatin1()));
    h.setMonitorEnvironment(QStringLiteral("KESTREL_WEBHOOK_RETRY_MS"), QStringLiteral("200"));
    // Ten minutes of battery: no shutdown within the case.
    const QByteArray longBattery = "1,10,0,3,0,2,30,2,2,0,\"\",0\r\n";
    QVERIFY(h.startConnected(longBattery));
    h.simulatorCommand("mains-fail");
    QVERIFY(h.waitForStatus(
        [](const auto &s) { return s.value(QStringLiteral("Timer2.enabled")) == u"1"; }, 8s));
    QTRY_VERIFY_WITH_TIMEOUT(h.readFile(QStringLiteral("outbox.queue")).count('\n') == 4, 8000);
    QCOMPARE(h.terminateMonitor(), 0);

    QVERIFY(h.startMonitorConnected());
    h.simulatorCommand("mains-normal");
    QTRY_VERIFY_WITH_TIMEOUT(h.readFile(QStringLiteral("outbox.queue")).count('\n') == 5, 8000);
    HttpListener listener;
    QVERIFY(listener.listen(port));
    QTRY_COMPARE_WITH_TIMEOUT(listener.requests.size(), 4, 10000);
    QTest::qWait(500); // a post too many would show by now
    QStringList posted;
    for (const HttpListener::Request &r : listener.requests) {
        QVERIFY2(r.head.startsWith("POST /ups "), r.head.constData());
        QCOMPARE(r.json().value(QStringLiteral("topic")).toString(),
                 QStringLiteral("kestrel-test"));
        posted << r.json().value(QStringLiteral("event")).toString();
    }
    // The second run finds mains failed at its first reply and the countdown going on: the same
    // events again within the minute, which the queue drops as repeats.
    QCOMPARE(posted, expected("online, on-battery, countdown-started, mains-back"));
    QTRY_COMPARE(h.readFile(QStringLiteral("outbox.queue")).count('\n'), 1);
    QCOMPARE(h.terminateMonitor(), 0);
}

QTEST_GUILESS_MAIN(Events)
#include "test_events.moc"
