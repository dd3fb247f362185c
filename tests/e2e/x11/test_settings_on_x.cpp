// The real program on a private X server under a window manager, its settings saved as a user
// saves them: the System menu's Configure entry and the dialog's keys, typed through the
// server's test extension. During a countdown a Save keeps the seconds already counted; during
// the shutdown Configure is refused and the clock goes on, and the power-off and the UPS's
// switch-off still come. A new language saved during a countdown keeps its time left and asks
// the UPS nothing. A desktop that follows the service saves its own language alone.
#include "DesktopUser.h"
#include "ManagedDisplay.h"
#include "MonitorHarness.h"
#include "support/NeededTool.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTest>
#include <QThread>

using namespace std::chrono_literals;

namespace {

const char kNoDialog[] = "the settings dialog did not open (xdotool missing? run tools/setup.sh)";
const QString kText21 = QStringLiteral("Saving files and exit windows...");

// The seconds the status line counts down, in either language, or -1 when it shows no
// countdown.
int secondsLeft(const QHash<QString, QString> &s)
{
    static const QRegularExpression line(QStringLiteral(
        "^(?:System Will shutdown after|警告：系统将在) (\\d+) (?:Seconds|秒后关闭！)$"));
    const QRegularExpressionMatch m = line.match(s.value(QStringLiteral("Label13")));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Where the count stood as the user pressed Return, the dialog's default button, Save: when
// the status line was read and the seconds it showed (-1 when the key did not go out).
struct CountAtSave
{
    qint64 at = 0;
    int left = -1;
};

CountAtSave pressSave(const MonitorHarness &h, const DesktopUser &user)
{
    CountAtSave count{QDateTime::currentMSecsSinceEpoch(), secondsLeft(h.status())};
    if (!user.press({QStringLiteral("Return")}))
        count.left = -1;
    return count;
}

// An exit.exe that notes its start and end as the recording closer does and, in between,
// waits for the test to let it go (at most 30 s), as a closer at a "Save changes?" question.
QByteArray closerWaitingFor(const QString &releaseFile)
{
    return "#!/bin/sh\n"
           "log=\"$(dirname \"$0\")/closer-runs.log\"\n"
           "echo \"start $(date '+%Y-%m-%dT%H:%M:%S.%3N')\" >> \"$log\"\n"
           "i=0\n"
           "while [ ! -e '" +
           releaseFile.toUtf8() +
           "' ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done\n"
           "echo \"end $(date '+%Y-%m-%dT%H:%M:%S.%3N')\" >> \"$log\"\n";
}

} // namespace

class SettingsOnX : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void aSaveDuringTheCountdownKeepsTheSecondsCounted();
    void aLanguageSavedDuringTheCountdownKeepsTheTimeLeft();
    void configureIsRefusedDuringTheShutdown();
    void followingTheServiceTheLanguageIsTheUsersOwn();

private:
    // The monitor on the desktop with a recording closer and `settings`, the mains failed and
    // the count down to `left` seconds: a count started again at the full time stands apart.
    bool countingDown(MonitorHarness &h, const QByteArray &settings, int left);

    ManagedDisplay m_desktop;
};

void SettingsOnX::initTestCase()
{
    if (!ManagedDisplay::installed())
        SKIP_MISSING_TOOL("Xvfb", "xvfb");
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
}

bool SettingsOnX::countingDown(MonitorHarness &h, const QByteArray &settings, int left)
{
    h.useDisplay(m_desktop.display());
    if (!h.installRecordingCloser() || !h.startConnected(settings))
        return false;
    h.simulatorCommand("mains-fail");
    return h.waitForStatus(
        [left](const auto &s) {
            const int shown = secondsLeft(s);
            return shown > 0 && shown <= left;
        },
        30s);
}

void SettingsOnX::aSaveDuringTheCountdownKeepsTheSecondsCounted()
{
    MonitorHarness h;
    // COM1; 16 s of battery, no alert lead.
    QVERIFY(countingDown(h, "1,0,16,0,3,0,30,1,2,0,\"\",0\r\n", 8));
    DesktopUser user(m_desktop.display());
    QVERIFY2(user.openSettings(h.monitorPid()) != 0, kNoDialog);
    // The dialog opens on its first control, the "Auto" port; the fourth Tab reaches the
    // battery time's seconds. Now 50 s in all.
    QVERIFY(user.press({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"),
                        QStringLiteral("Tab"), QStringLiteral("ctrl+a")}));
    QVERIFY(user.type(QStringLiteral("50")));

    const auto [before, leftBefore] = pressSave(h, user);
    QVERIFY(leftBefore > 0);
    QTRY_COMPARE_WITH_TIMEOUT(h.readFile(QStringLiteral("Kestrel.ini")),
                              QByteArray("1,0,50,0,3,0,30,1,2,0,\"\",0\r\n"), 20000);
    // The status line shows the new time left at once.
    const int leftAfter = secondsLeft(h.status());
    const qint64 elapsed = (QDateTime::currentMSecsSinceEpoch() - before + 999) / 1000;

    // The new total (50) less the seconds counted: those counted before (16 - leftBefore)
    // and at most one a second since, the tick that may come with the Save included.
    QVERIFY2(leftAfter <= leftBefore + 34 && leftAfter >= leftBefore + 34 - (elapsed + 1),
             qPrintable(QStringLiteral("%1 s left before the Save, %2 s after it, %3 s apart")
                            .arg(leftBefore)
                            .arg(leftAfter)
                            .arg(elapsed)));
    QVERIFY(user.waitForWindowGone(h.monitorPid(), QStringLiteral("Configure")));

    h.simulatorCommand("mains-normal");
    QVERIFY(h.waitForStatus([](const auto &s) { return secondsLeft(s) < 0; }, 20s));
    QCOMPARE(h.terminateMonitor(), 0);
    QCOMPARE(logTexts(h.readFile(QStringLiteral("System.log"))),
             (QStringList{QStringLiteral("Program start"), QStringLiteral("AC fail"),
                          QStringLiteral("Program end")}));
    QCOMPARE(h.powerOffCalls(), QStringList());
}

void SettingsOnX::aLanguageSavedDuringTheCountdownKeepsTheTimeLeft()
{
    MonitorHarness h;
    // COM1; 10 minutes of battery, 2 once low, no alert lead; English.
    QVERIFY(countingDown(h, "1,10,0,2,0,0,30,1,2,0,\"\",0\r\n", 598));
    DesktopUser user(m_desktop.display());
    QVERIFY2(user.openSettings(h.monitorPid()) != 0, kNoDialog);
    // From the "Auto" port past the modem's ports to the language list; Down picks Chinese.
    QVERIFY(user.press({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Down")}));
    // A poll that reached the log has everything asked before it there too: the start's
    // information query, which a loaded machine may write late. The Save then comes just
    // after a reply, so the ticks before the next one see the new language with the labels
    // still in the old.
    QVERIFY(h.waitForPolls(1, 10s));
    const int asked = h.upsReceived("MD\r");
    QVERIFY(asked > 0);
    const int pollsAtSave = h.upsReceived("Q1\r");

    const auto [before, leftBefore] = pressSave(h, user);
    QVERIFY(leftBefore > 120);
    QTRY_COMPARE_WITH_TIMEOUT(h.readFile(QStringLiteral("Kestrel.ini")),
                              QByteArray("1,10,0,2,0,0,30,1,2,0,\"\",1\r\n"), 20000);

    // Over the next ticks, and past the reply that writes the labels in Chinese, the time
    // left falls by at most one a second from where it stood, never to the low battery's.
    QHash<QString, QString> s;
    int left = leftBefore;
    const QDeadlineTimer watch(4s);
    while (!watch.hasExpired()) {
        s = h.status();
        left = secondsLeft(s);
        const qint64 elapsed = (QDateTime::currentMSecsSinceEpoch() - before) / 1000;
        QVERIFY2(left <= leftBefore && left >= leftBefore - (elapsed + 1),
                 qPrintable(QStringLiteral("%1 s left before the Save, then \"%2\" %3 s on")
                                .arg(leftBefore)
                                .arg(s.value(QStringLiteral("Label13")))
                                .arg(elapsed)));
        QThread::msleep(200);
    }
    // And it kept counting, now in Chinese.
    QVERIFY2(left <= leftBefore - 2, qPrintable(s.value(QStringLiteral("Label13"))));
    QVERIFY(s.value(QStringLiteral("Label13")).startsWith(u"警告：系统将在"));
    QVERIFY(user.waitForWindowGone(h.monitorPid(), QStringLiteral("Configure")));

    // The link indicator was written again in Chinese, at the latest when the first poll
    // after the Save was answered; the second follows, on the line and in the log, whatever
    // that rewrite sent: no information query.
    QCOMPARE(s.value(QStringLiteral("lblConnect")), QStringLiteral(u"已连接"));
    QTRY_VERIFY_WITH_TIMEOUT(h.upsReceived("Q1\r") >= pollsAtSave + 2, 10000);
    QCOMPARE(h.upsReceived("MD\r"), asked);
    QCOMPARE(h.terminateMonitor(), 0);
    QCOMPARE(h.closerRuns(), QList<qint64>());
    QCOMPARE(h.powerOffCalls(), QStringList());
}

void SettingsOnX::configureIsRefusedDuringTheShutdown()
{
    MonitorHarness h;
    h.useDisplay(m_desktop.display());
    const QString release = h.folder() + QStringLiteral("/release-closer");
    QVERIFY(h.installCloser(closerWaitingFor(release)));
    // COM1; 6 s of battery, no alert lead; the UPS told to switch off after one minute ("S01").
    QVERIFY(h.startConnected("1,0,6,0,3,0,30,1,2,0,\"\",0\r\n"));
    DesktopUser user(m_desktop.display());

    h.simulatorCommand("mains-fail");
    QTRY_COMPARE_WITH_TIMEOUT(h.closerRuns().size(), 1, 30000);
    QCOMPARE(h.status().value(QStringLiteral("Label13")), kText21);
    const int pollsBefore = h.upsReceived("Q1\r");
    const QString clockBefore = h.status().value(QStringLiteral("Label15"));

    // The sequence closed the dialog as it began; in the closer's wait the user's Alt+S, C
    // finds Configure disabled, and no dialog opens.
    const quint64 main = user.waitForWindow(h.monitorPid(), QStringLiteral("Kestrel Monitor"));
    QVERIFY(main != 0 && user.activate(main));
    QVERIFY(user.press({QStringLiteral("alt+s"), QStringLiteral("c")}));
    QCOMPARE(user.waitForWindow(h.monitorPid(), QStringLiteral("Configure"), 3s), 0u);
    QVERIFY(user.press({QStringLiteral("Escape"), QStringLiteral("Escape")}));
    // The clock goes on meanwhile: the window is not hung.
    QVERIFY(h.status().value(QStringLiteral("Label15")) != clockBefore);
    QCOMPARE(h.status().value(QStringLiteral("Label13")), kText21);
    QVERIFY(h.monitorRunning());
    QCOMPARE(logTexts(h.readFile(QStringLiteral("System.log"))),
             (QStringList{QStringLiteral("Program start"), QStringLiteral("AC fail"),
                          QStringLiteral("System shutdown")}));
    QCOMPARE(h.powerOffCalls(), QStringList());

    QFile(release).open(QIODevice::WriteOnly);
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 20000);
    // The switch-off goes out on the port the sequence began with.
    QTRY_COMPARE_WITH_TIMEOUT(h.switchOffTimes().size(), 1, 10000);
    QVERIFY(h.closerEnds().value(0) <= h.powerOffTimes().value(0));
    QVERIFY(h.powerOffTimes().value(0) <= h.switchOffTimes().value(0));
    QCOMPARE(h.upsReceived("S01\r"), 1);
    // Nothing started again: no poll since the closer began, and no cancel of the switch-off.
    QCOMPARE(h.upsReceived("Q1\r"), pollsBefore);
    QCOMPARE(h.upsReceived("C\r"), 0);

    QCOMPARE(h.terminateMonitor(), 0);
    QCOMPARE(logTexts(h.readFile(QStringLiteral("System.log"))),
             (QStringList{QStringLiteral("Program start"), QStringLiteral("AC fail"),
                          QStringLiteral("System shutdown"), QStringLiteral("Program end")}));
    QCOMPARE(h.powerOffCalls().size(), 1);
}

void SettingsOnX::followingTheServiceTheLanguageIsTheUsersOwn()
{
    const QByteArray serviceSettings = "1,0,8,0,3,1,30,1,2,0,\"\",0\r\n";
    MonitorHarness service;
    service.useServiceMode();
    QVERIFY(service.startConnected(serviceSettings));

    const QByteArray own = "1,10,0,3,0,2,30,2,2,0,\"\",0\r\n";
    MonitorHarness desktop;
    desktop.useDisplay(m_desktop.display());
    desktop.writeSettings(own);
    desktop.setMonitorEnvironment(QStringLiteral("KESTREL_SERVICE_SOCKET"),
                                  service.serviceSocket());
    QVERIFY(desktop.startMonitorConnected());
    DesktopUser user(m_desktop.display());

    // The service's controls are shut, so the dialog opens on the language list: Down picks
    // Chinese, Return is Save.
    QVERIFY2(user.openSettings(desktop.monitorPid()) != 0, kNoDialog);
    QVERIFY(user.press({QStringLiteral("Down"), QStringLiteral("Return")}));
    QTRY_COMPARE_WITH_TIMEOUT(desktop.readFile(QStringLiteral("Kestrel.ini")),
                              QByteArray("1,10,0,3,0,2,30,2,2,0,\"\",1\r\n"), 20000);
    QVERIFY(user.waitForWindowGone(desktop.monitorPid(), QStringLiteral("Configure")));
    QHash<QString, QString> last;
    QVERIFY2(desktop.waitForStatus(
                 [](const auto &s) {
                     return s.value(QStringLiteral("Label14")).startsWith(u"UPS安装在：") &&
                            s.value(QStringLiteral("lblConnect")) == u"已连接";
                 },
                 10s, &last),
             qPrintable(last.value(QStringLiteral("Label14")) + u' ' +
                        last.value(QStringLiteral("lblConnect"))));
    // The service's file and run are as they were; the desktop went on without a restart.
    QCOMPARE(service.readFile(QStringLiteral("Kestrel.ini")), serviceSettings);
    const QByteArray log = desktop.readFile(QStringLiteral("System.log"));
    QStringEncoder gbk("GBK");
    const QByteArray endInChinese = gbk.encode(QStringLiteral(u"本程式退出"));
    QVERIFY(!log.contains("Program end") && !log.contains(endInChinese));
    QVERIFY(desktop.monitorRunning());
    QCOMPARE(desktop.terminateMonitor(), 0);
    QCOMPARE(service.terminateMonitor(), 0);
}

QTEST_GUILESS_MAIN(SettingsOnX)
#include "test_settings_on_x.moc"
