/*
 * Feeds decoded UPS readings, link losses and countdown ticks into DesktopCompanion and checks
 * what the user gets from them: tray picture and tooltip, desktop notifications, rows in the
 * history database, and the charts of frmHistory drawn from those rows. Notifications travel over
 * a private D-Bus session, so the user's own desktop is not involved. History tests take their
 * time from a FakeClock, which makes timestamps and visible spans exact. The interface language is
 * global state in module1(): 0 is English and 1000 Chinese, and a test must set it before the
 * texts it checks are made.
 */
#include "common/Module1.h"
#include "desktop/AutostartEntry.h"
#include "desktop/DesktopTexts.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryReader.h"
#include "history/HistoryRecorder.h"
#include "mainmodel/MainControlNames.h"
#include "records/EventLog.h"
#include "ui/DesktopCompanion.h"
#include "ui/TrayIcon.h"
#include "ui/TrayPicture.h"
#include "ui/frmHistory.h"

#include "support/FakeClock.h"
#include "support/FakeNotificationService.h"
#include "support/PrivateSessionBus.h"

#include <QAction>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QLineSeries>
#include <QMenu>
#include <QScatterSeries>
#include <QSet>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

#include <algorithm>

using Condition = DesktopStatus::Condition;
// Lets Condition be used as a column type in the data tables. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Condition)

namespace C = MainControl;

namespace {

// Given in UTC, so the expected seconds do not depend on the time zone of the machine.
const QDateTime kStart(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

using Values = std::array<std::optional<float>, UpsReading::MeasurementCount>;
// Index 0 is the input voltage and index 5 the temperature; history rows and chart series use the
// same positions. An empty optional stands for a value that could not be read.
const Values kSample{220.0f, 219.5f, 45.0f, 96.0f, 50.0f, 25.0f};

// A decoded status reply: `bits` are its mains, battery, bypass and UPS bits.
UpsReading status(const char *bits, const Values &values = kSample)
{
    // The kind keeps its default, which the companion takes as a status reading; an information
    // reply has to be marked as such.
    UpsReading r;
    r.values = values;
    r.status.mainsFailed = bits[0] == '1';
    r.status.batteryLow = bits[1] == '1';
    r.status.bypass = bits[2] == '1';
    r.status.upsFailed = bits[3] == '1';
    return r;
}

// Looks entries up by object name because their texts change with the language. It gives null when
// there is no such entry, so callers check before using it.
QAction *action(QMenu *menu, const QString &name)
{
    for (QAction *a : menu->actions())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

// Two hours of replies every 10 s from kStart, with a mains failure of 20 s (0 V) in one
// minute; the clock is left at the last reply.
void writeTwoHours(const QString &db, FakeClock &clock)
{
    // The recorder is gone when this function returns, before a caller opens the database for
    // reading.
    HistoryRecorder recorder(db, HistoryConfig{}, clock);
    for (int s = 0; s < 7200; s += 10) {
        clock.set(kStart.addSecs(s));
        // True for the readings at 5400 s and 5410 s. The other four of that minute are normal, so
        // the minute has 0 V as its least value and 250 V as its greatest, and an average alone
        // would hide the failure.
        const bool failed = s >= 5400 && s < 5420;
        // The input runs from 200 to 250 V within each minute, which keeps least and greatest
        // values apart. The third value uses whole division and rises by one every ten minutes,
        // from 0 to 11.
        recorder.record(
            {failed ? 0.0 : 200.0 + s % 60, 219.5, double(s / 600), 96, failed ? 0.0 : 50.0, 25},
            failed ? HistorySample::MainsFailed : 0);
    }
}

} // namespace

class TestDesktopCompanion : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so a language set by one
    // does not reach the next.
    void init() { module1().LanguageOffset = 0; }
    void trayPictureShowsTheCondition_data();
    void trayPictureShowsTheCondition();
    void trayMenuForwardsTheChoices_data();
    void trayMenuForwardsTheChoices();
    void autostartBoxWritesTheEntry();
    void trayToolTipThroughALostLink_data();
    void trayToolTipThroughALostLink();
    void oneNotificationPerEvent();
    void withoutTheServiceTheBalloonTakesIt();
    void repliesGoToTheHistory();
    void chartSeriesMatchTheRows_data();
    void chartSeriesMatchTheRows();
    void chartsShareOneTimeAxisAndMarksStandApart();
    void theFirstReplyShowsAtOnce();
    void historyWindowInBothLanguages_data();
    void historyWindowInBothLanguages();

private:
    // A tray and no history; no notification service on the bus.
    DesktopCompanion::Options trayOnly(PrivateSessionBus &bus) const
    {
        DesktopCompanion::Options o;
        o.programFolder = m_dir.path();
        o.autostartFolder = m_dir.filePath(QStringLiteral("autostart"));
        o.bus = bus.connect(QStringLiteral("program"));
        // The tray option keeps its default, and callers check that a tray was really made.
        o.withHistory = false;
        return o;
    }

    QTemporaryDir m_dir;
};

void TestDesktopCompanion::trayPictureShowsTheCondition_data()
{
    QTest::addColumn<Condition>("condition");
    QTest::addColumn<QColor>("disc");
    QTest::newRow("on mains") << Condition::OnMains << QColor(0x2e, 0x7d, 0x32);
    QTest::newRow("on battery") << Condition::OnBattery << QColor(0xef, 0x8f, 0x00);
    QTest::newRow("battery low") << Condition::BatteryLow << QColor(0xc6, 0x28, 0x28);
    QTest::newRow("UPS fault") << Condition::UpsFault << QColor(0xc6, 0x28, 0x28);
    QTest::newRow("link lost") << Condition::LinkLost << QColor(0x75, 0x75, 0x75);
}

void TestDesktopCompanion::trayPictureShowsTheCondition()
{
    QFETCH(Condition, condition);
    QFETCH(QColor, disc);
    const QImage picture = trayPicture(condition, 64);
    QCOMPARE(picture.pixelColor(32, 6), disc); // inside the disc, above the sign
    // The corner lies outside the disc and must stay transparent, so that the panel shows through.
    QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);
    // Every condition has a picture of its own, even where the colour is shared.
    const Condition all[] = {Condition::OnMains, Condition::OnBattery, Condition::BatteryLow,
                             Condition::UpsFault, Condition::LinkLost};
    for (Condition other : all) {
        if (other != condition)
            QVERIFY(trayPicture(other, 64) != picture);
    }

    // The tray follows the status it is given.
    QTemporaryDir dir;
    // The entry is written below the temporary folder, which keeps the test away from the user's
    // real autostart settings.
    AutostartEntry autostart(QStringLiteral("/x/kestrel"), QStringLiteral("/x"), dir.path());
    TrayIcon tray(autostart);
    DesktopStatus s;
    // Each row sets just the field that leads to its condition; for mains operation the link is up
    // and nothing else is set.
    s.linkUp = condition != Condition::LinkLost;
    s.mainsFailed = condition == Condition::OnBattery;
    s.batteryLow = condition == Condition::BatteryLow;
    s.upsFault = condition == Condition::UpsFault;
    tray.showStatus(s);
    QCOMPARE(tray.condition(), condition);
    QCOMPARE(tray.icon()->toolTip(), DesktopTexts::toolTip(s));
    // QImage counts two images as different when their formats differ, and the way through a
    // pixmap can change the format, so it is converted back first.
    QCOMPARE(tray.icon()->icon().pixmap(64).toImage().convertToFormat(picture.format()), picture);
}

void TestDesktopCompanion::trayMenuForwardsTheChoices_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("caption");
    QTest::newRow("self-test 10 s")
        << QStringLiteral("mnuTest10S") << 0 << QStringLiteral("&UPS Selftest 10 sec.");
    // An empty caption means that the test merely asks for some text in that language.
    QTest::newRow("self-test till low, Chinese")
        << QStringLiteral("mnuTestToLow") << 1000 << QString();
    QTest::newRow("cancel self-test")
        << QStringLiteral("mnuCancelTest") << 0 << QStringLiteral("&Cancel UPS Selftest");
    QTest::newRow("beeper") << QStringLiteral("mnuOnOrOffBeep") << 0
                            << QStringLiteral("Toggle &Beep");
    QTest::newRow("show") << QStringLiteral("trayShow") << 0 << QStringLiteral("Show main window");
    QTest::newRow("show, Chinese")
        << QStringLiteral("trayShow") << 1000 << QString::fromUtf8("显示主窗口");
    QTest::newRow("exit") << QStringLiteral("trayExit") << 0 << QStringLiteral("&Exit");
}

void TestDesktopCompanion::trayMenuForwardsTheChoices()
{
    QFETCH(QString, entry);
    QFETCH(int, offset);
    QFETCH(QString, caption);
    QTemporaryDir dir;
    AutostartEntry autostart(QStringLiteral("/x/kestrel"), QStringLiteral("/x"), dir.path());
    TrayIcon tray(autostart);
    // Set after the tray is built, so the entry shows this language just because of the
    // retranslate() that follows.
    module1().LanguageOffset = int16_t(offset);
    tray.retranslate(); // as the menu does when it opens
    QAction *a = action(tray.menu(), entry);
    QVERIFY(a);
    if (!caption.isEmpty())
        QCOMPARE(a->text(), caption);
    else
        QVERIFY(!a->text().isEmpty());

    QStringList commands;
    connect(&tray, &TrayIcon::commandChosen, this,
            [&commands](const ControlName &menu) { commands << menu.toString(); });
    QSignalSpy show(&tray, &TrayIcon::showMainWindowRequested);
    QSignalSpy exit(&tray, &TrayIcon::exitRequested);
    a->trigger();
    if (entry == u"trayShow") {
        QCOMPARE(show.size(), 1);
    } else if (entry == u"trayExit") {
        QCOMPARE(exit.size(), 1);
    } else {
        QCOMPARE(commands, QStringList{entry});
    }
    // One choice must give exactly one signal. For trayShow the sum is 0 + 1 + 0; a command sent
    // along with it would make it 2.
    QCOMPARE(commands.size() + show.size() + exit.size(), 1);
}

void TestDesktopCompanion::autostartBoxWritesTheEntry()
{
    QTemporaryDir dir;
    AutostartEntry autostart(QStringLiteral("/x/kestrel"), QStringLiteral("/x"), dir.path());
    TrayIcon tray(autostart);
    QAction *box = action(tray.menu(), QStringLiteral("trayAutostart"));
    // The folder is new and holds no entry, so the box has to start unchecked.
    QVERIFY(box && box->isCheckable() && !box->isChecked());
    QCOMPARE(box->text(), QStringLiteral("Start with the desktop session"));
    // Triggering a checkable action flips it. The entry is asked after each flip, so the check is
    // on what was written and not on the box.
    box->trigger();
    QVERIFY(autostart.isEnabled());
    box->trigger();
    QVERIFY(!autostart.isEnabled());
}

void TestDesktopCompanion::trayToolTipThroughALostLink_data()
{
    QTest::addColumn<QString>("bits"); // of the last reply before the loss
    QTest::addColumn<int>("counting"); // the countdown's seconds then; -1: none
    QTest::addColumn<bool>("goesOn");  // whether the countdown goes on without the UPS
    QTest::addColumn<int>("ticked");   // its seconds at its next tick; -1: no tick
    QTest::addColumn<QString>("toolTip");
    const QString lost = QStringLiteral("Kestrel Monitor\nNo connection to the UPS");
    QTest::newRow("on battery: the count shows at the loss")
        << "1000" << 25 << true << -1 << lost + "\nShutdown in 25 s";
    QTest::newRow("on battery: the count follows its ticks")
        << "1000" << 25 << true << 24 << lost + "\nShutdown in 24 s";
    // The countdown may go on without the UPS and still have no number yet; the tooltip then
    // leaves out the shutdown line instead of showing a false count.
    QTest::newRow("battery low on mains: no count to show") << "0100" << -1 << true << -1 << lost;
    QTest::newRow("on mains: nothing counts") << "0000" << -1 << false << -1 << lost;
}

void TestDesktopCompanion::trayToolTipThroughALostLink()
{
    QFETCH(QString, bits);
    QFETCH(int, counting);
    QFETCH(bool, goesOn);
    QFETCH(int, ticked);
    QFETCH(QString, toolTip);
    PrivateSessionBus bus;
    QVERIFY2(bus.isValid(), "dbus-daemon did not start");
    DesktopCompanion::Options o = trayOnly(bus);
    DesktopCompanion companion(o);
    QVERIFY(companion.tray());
    // A column cannot easily hold an empty optional, so -1 stands for none in the table and is
    // turned back here.
    const auto seconds = [](int s) { return s < 0 ? std::nullopt : std::optional<int>(s); };

    // The last reply supplies the count, and the loss then decides whether it stays visible. With
    // 25 in the reply the tooltip says 25 s until a tick brings 24.
    companion.onReplyDecoded(status(qPrintable(bits)), seconds(counting));
    companion.onLinkLost(goesOn);
    if (ticked >= 0)
        companion.onCountdownTicked(ticked);
    QCOMPARE(companion.tray()->icon()->toolTip(), toolTip);
    QCOMPARE(companion.tray()->condition(), Condition::LinkLost);

    // Back: the reply decides again.
    companion.onReplyDecoded(status("0000"), std::nullopt);
    // A mains reply without a count must remove the shutdown line left from the loss.
    QVERIFY(!companion.tray()->icon()->toolTip().contains(QStringLiteral("Shutdown")));
}

void TestDesktopCompanion::oneNotificationPerEvent()
{
    PrivateSessionBus bus;
    QVERIFY2(bus.isValid(), "dbus-daemon did not start");
    FakeNotificationService service;
    // The service must be on the bus before the companion sends anything. It has a connection of
    // its own, so the calls really pass through the daemon.
    QVERIFY(service.registerOn(bus.connect(QStringLiteral("service"))));
    DesktopCompanion::Options o;
    o.programFolder = m_dir.path();
    o.bus = bus.connect(QStringLiteral("program"));
    o.withTray = false;
    o.withHistory = false;
    DesktopCompanion companion(o);
    QSignalSpy shown(&companion, &DesktopCompanion::noticeShown);

    // Normal replies give the companion a starting state and must not raise a notice.
    for (int i = 0; i < 3; ++i)
        companion.onReplyDecoded(status("0000"), std::nullopt);
    for (int i = 0; i < 5; ++i) // mains failed and held
        companion.onReplyDecoded(status("1000"), std::nullopt);
    // The call arrives over D-Bus while events are processed, so the check is repeated until it
    // does. Five equal replies must lead to one call.
    QTRY_COMPARE(service.calls.size(), 1);
    QCOMPARE(service.calls[0].summary, QStringLiteral("On battery"));
    // Urgency 2 is the critical level of the desktop notification standard.
    QCOMPARE(service.calls[0].urgency, 2);

    // Changed while the companion is running: notices raised from here on must be in Chinese.
    module1().LanguageOffset = 1000;
    companion.onLinkLost(true); // on battery when it went: the count goes on
    companion.onLinkLost(true);
    QTRY_COMPARE(service.calls.size(), 2);
    // The link is back and the mains are still out, so being on battery is announced once more,
    // the second loss report before it having added nothing.
    companion.onReplyDecoded(status("1000"), std::nullopt);
    QTRY_COMPARE(service.calls.size(), 3);
    companion.onShutdownStarted();
    companion.onShutdownStarted();
    QTRY_COMPARE(service.calls.size(), 4);
    // One notification for the outage, updated in place: the link lost during it, back, the
    // shutdown.
    QCOMPARE(service.calls[1].summary, QString::fromUtf8("与UPS的通讯中断"));
    QCOMPARE(service.calls[2].summary, QString::fromUtf8("电池供电"));
    QCOMPARE(service.calls[3].body, QString::fromUtf8("正在请求应用程序关闭，随后关闭计算机。"));
    QCOMPARE(service.calls[3].urgency, 2);
    // Each later call names the first one's id, so the desktop updates that notification instead
    // of piling up four.
    for (int i = 1; i < 4; ++i)
        QCOMPARE(service.calls[i].replacesId, service.calls[0].id);
    QTRY_COMPARE(shown.size(), 4);
    QTest::qWait(0); // nothing further is on its way
    QCOMPARE(service.calls.size(), 4);
}

void TestDesktopCompanion::withoutTheServiceTheBalloonTakesIt()
{
    PrivateSessionBus bus;
    QVERIFY2(bus.isValid(), "dbus-daemon did not start");
    DesktopCompanion::Options o = trayOnly(bus);
    DesktopCompanion companion(o);
    QVERIFY(companion.tray());
    QSignalSpy shown(&companion, &DesktopCompanion::noticeShown);
    companion.onReplyDecoded(status("0000"), std::nullopt);
    companion.onReplyDecoded(status("0001"), std::nullopt);
    // Compared without waiting: the notice must have been reported by the time the reply call
    // returns.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0][0].value<DesktopNotice>().kind, DesktopNotice::Kind::UpsFault);
    QCOMPARE(companion.tray()->condition(), Condition::UpsFault);

    // Without a tray there is nowhere to fall back to; nothing else changes.
    o.withTray = false;
    DesktopCompanion trayless(o);
    QSignalSpy none(&trayless, &DesktopCompanion::noticeShown);
    trayless.onReplyDecoded(status("1000"), std::nullopt);
    QVERIFY(!trayless.tray());
    // noticeShown stands for a notice that reached the user, so it stays silent when neither
    // service nor tray could show it.
    QCOMPARE(none.size(), 0);
}

void TestDesktopCompanion::repliesGoToTheHistory()
{
    QTemporaryDir folder;
    FakeClock clock(kStart);
    DesktopCompanion::Options o;
    o.programFolder = folder.path();
    // A connection name that was never opened gives a disconnected bus, so this test runs without
    // a D-Bus daemon.
    o.bus = QDBusConnection(QStringLiteral("never-connected"));
    o.withTray = false;
    {
        // The inner block ends the companion before the reader opens the same database.
        DesktopCompanion companion(o);
        QVERIFY(companion.history() && companion.history()->isOpen());
        companion.onReplyDecoded(status("0000"), std::nullopt);
        // Gives the second reading a timestamp of its own.
        clock.advanceSeconds(2);
        // The temperature was not a number.
        companion.onReplyDecoded(status("1000", {0.0f, 219.5f, 45.0f, 96.0f, 0.0f, {}}),
                                 std::nullopt);
        // An information reply is no reading of the history.
        UpsReading information;
        information.kind = UpsReading::Kind::Information;
        companion.onReplyDecoded(information, std::nullopt);
    }
    HistoryReader reader(folder.filePath(HistoryDatabase::fileName()));
    // With a bucket of 0 the two readings, 2 s apart, come back as separate rows instead of being
    // merged.
    const auto rows = reader.load(kStart.toSecsSinceEpoch(), kStart.toSecsSinceEpoch() + 60, 0);
    // The information reply must not add a third row.
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(rows[0].mean[0], 220.0);
    QCOMPARE(rows[0].mean[5], 25.0);
    QCOMPARE(rows[1].mean[4], 0.0);
    // A missing value is stored so that it reads back as not-a-number, which keeps it apart from a
    // real 0 such as the one checked above.
    QVERIFY(std::isnan(rows[1].mean[5]));
}

void TestDesktopCompanion::chartSeriesMatchTheRows_data()
{
    // The failure lies within the last hour of data, so even the shortest range has to show it.
    QTest::addColumn<int>("range");
    // Two hours of replies every 10 s, and a mains failure of 20 s (0 V) in one minute.
    QTest::newRow("hour") << int(HistoryRange::Hour);
    QTest::newRow("day") << int(HistoryRange::Day);
    QTest::newRow("week") << int(HistoryRange::Week);
    QTest::newRow("year") << int(HistoryRange::Year);
}

void TestDesktopCompanion::chartSeriesMatchTheRows()
{
    QFETCH(int, range);
    QTemporaryDir folder;
    const QString db = folder.filePath(HistoryDatabase::fileName());
    FakeClock clock(kStart);
    writeTwoHours(db, clock);
    QFile log(folder.filePath(QStringLiteral("System.log")));
    QVERIFY(log.open(QIODevice::WriteOnly));
    // The log takes local time, while the mark is compared in UTC seconds further down, so the
    // window has to convert it.
    log.write(eventLogRecord(kStart.addSecs(5400).toLocalTime(), QStringLiteral("AC fail")));
    log.write(eventLogRecord(kStart.addSecs(5410).toLocalTime(), QStringLiteral("Program end")));
    log.close();

    clock.set(kStart.addSecs(7199));
    frmHistory window(db, log.fileName(), clock);
    window.show();
    // The bucket follows from the width of the plot, which has its real size once the window is on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setRange(HistoryRange(range));

    // The points are the reader's at the window's bucket, about one a pixel of the plot.
    const auto [from, to] = window.visibleSpan();
    HistoryReader reader(db);
    // The same span and bucket are read independently of the window, so the charts can be compared
    // point by point.
    const std::vector<HistoryPoint> expected = reader.load(from, to, window.bucketSeconds());
    QCOMPARE(window.points().size(), expected.size());
    QVERIFY(!expected.empty());
    auto *voltage = window.findChild<QChartView *>(QStringLiteral("chtVoltage"));
    QVERIFY(voltage);
    const qreal plotWidth = voltage->chart()->plotArea().width();
    // The upper limit of one bucket a pixel is not asked of the hour range. Together with the next
    // check, a week of 604800 s on a plot 800 pixels wide needs a bucket from 756 to 1512 s.
    QVERIFY2(range == int(HistoryRange::Hour) || window.bucketSeconds() * plotWidth >= to - from,
             qPrintable(QStringLiteral("bucket %1 s over %2 pixels")
                            .arg(window.bucketSeconds())
                            .arg(plotWidth)));
    QVERIFY(window.bucketSeconds() * plotWidth <= 2 * (to - from));

    // Each line passes through every point's least and greatest value, and no other.
    for (int q = 0; q < 6; ++q) {
        // Sets are compared because the order of the two values in a bucket is not fixed here, and
        // a bucket whose least and greatest values agree gives a single point.
        QSet<QPair<double, double>> drawn;
        for (const QPointF &pt : window.series(q)->points())
            drawn.insert({pt.x(), pt.y()});
        QSet<QPair<double, double>> values;
        for (const HistoryPoint &p : window.points()) {
            QCOMPARE(p.time, expected[&p - window.points().data()].time);
            // Chart times are milliseconds since the epoch, the points' times are seconds.
            values.insert({double(p.time) * 1000.0, p.min[std::size_t(q)]});
            values.insert({double(p.time) * 1000.0, p.max[std::size_t(q)]});
        }
        QCOMPARE(drawn, values);
    }
    // The failure's 0 V is drawn, and inside the value axis, whatever the span.
    const QList<QPointF> input = window.series(0)->points();
    QVERIFY(std::any_of(input.begin(), input.end(), [](const QPointF &p) { return p.y() == 0; }));
    for (QAbstractAxis *axis : voltage->chart()->axes(Qt::Vertical)) {
        auto *values = qobject_cast<QValueAxis *>(axis);
        QVERIFY(values);
        QVERIFY(values->min() <= 0);
        QVERIFY(values->max() >= 259);
    }
    // Of the two log records just the mains failure becomes a mark; the program's end does not.
    QCOMPARE(window.marks().size(), std::size_t(1));
    QCOMPARE(window.marks()[0].time, kStart.addSecs(5400).toSecsSinceEpoch());

    // The CSV holds what the charts show: a line per point after the header.
    const QByteArray csv = window.visibleCsv();
    // One line end for the header and one for each point, the last line included.
    QCOMPARE(csv.count("\r\n"), qsizetype(expected.size()) + 1);
    const QString file = folder.filePath(QStringLiteral("out.csv"));
    QString error;
    QVERIFY2(window.exportCsv(file, &error), qPrintable(error));
    QFile out(file);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), csv);
}

void TestDesktopCompanion::chartsShareOneTimeAxisAndMarksStandApart()
{
    QTemporaryDir folder;
    FakeClock clock(kStart);
    const QString db = folder.filePath(HistoryDatabase::fileName());
    // Values whose labels differ in width from chart to chart ("300.0" V, "25.0" °C).
    writeTwoHours(db, clock);
    frmHistory window(db, folder.filePath(QStringLiteral("System.log")), clock);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QList<QChartView *> views = window.findChildren<QChartView *>();
    QCOMPARE(views.size(), 4);
    // The plots begin and end at the same x on screen, whatever their legends and labels.
    const auto plotOnScreen = [&window](QChartView *v) {
        // The plot area is given in the view's own coordinates, so the view's corner in the window
        // is added to make the four charts comparable.
        const QRectF area = v->chart()->plotArea();
        return QRectF(v->mapTo(&window, QPoint(0, 0)), area.size()).translated(area.topLeft());
    };
    // The window grows and then shrinks, as the alignment has to follow in both directions.
    for (int width : {900, 1200, 700}) {
        window.resize(width, 820);
        QCoreApplication::processEvents();
        const QRectF first = plotOnScreen(views.first());
        // Plots without any width would agree trivially.
        QVERIFY(first.width() > 100);
        for (QChartView *v : views) {
            QCOMPARE(plotOnScreen(v).left(), first.left());
            QCOMPARE(plotOnScreen(v).right(), first.right());
        }
    }
    // A wider plot is read at a finer bucket, a narrower one at a coarser.
    window.setRange(HistoryRange::Week);
    QCoreApplication::processEvents();
    // The window is 700 wide at this point, so the first step to 1800 must give a finer bucket and
    // the next to 600 a coarser one.
    int previous = window.bucketSeconds();
    for (int width : {1800, 600}) {
        window.resize(width, 820);
        QCoreApplication::processEvents();
        // A second pass handles work that the first one queued while laying out the window.
        QCoreApplication::processEvents();
        const qreal plot = views.first()->chart()->plotArea().width();
        const int bucket = window.bucketSeconds();
        QVERIFY2(width > 900 ? bucket < previous : bucket > previous,
                 qPrintable(QStringLiteral("%1 s buckets at %2 pixels").arg(bucket).arg(plot)));
        // A week is 604800 s, and the plot must not get more than one bucket a pixel: at 600
        // pixels that means at least 1008 s.
        QVERIFY(bucket * plot >= 7 * 86400);
        previous = bucket;
    }

    // The power events' marks take a colour no line has.
    for (QChartView *v : views) {
        QColor marks;
        QList<QColor> lines;
        for (QAbstractSeries *s : v->chart()->series()) {
            if (auto *scatter = qobject_cast<QScatterSeries *>(s))
                marks = scatter->color();
        }
        // A colour that was never set is invalid, so a chart without a series of marks fails here.
        QVERIFY(marks.isValid());
        // The marks are compared with all six lines, including those drawn in the other charts.
        for (int q = 0; q < 6; ++q)
            QVERIFY2(window.series(q)->pen().color() != marks,
                     qPrintable(window.series(q)->name()));
    }
}

void TestDesktopCompanion::theFirstReplyShowsAtOnce()
{
    QTemporaryDir folder;
    const QString db = folder.filePath(HistoryDatabase::fileName());
    FakeClock clock(kStart);
    HistoryRecorder recorder(db, HistoryConfig{}, clock);
    recorder.record({221, 219.5, 40, 96, 50, 25}, 0);
    clock.set(kStart.addSecs(2));
    recorder.record({223, 219.5, 41, 96, 50, 25}, 0); // waits for the minute's end

    // The window opens a few seconds into a new history, on its default span.
    clock.set(kStart.addSecs(5));
    frmHistory window(db, folder.filePath(QStringLiteral("System.log")), clock);
    QCOMPARE(window.range(), HistoryRange::Day);
    // The 221 V reading is already in the database, while the one 2 s later is still held by the
    // recorder.
    QCOMPARE(window.points().size(), std::size_t(1));
    QCOMPARE(window.series(0)->points(),
             QList<QPointF>{QPointF(double(kStart.toSecsSinceEpoch()) * 1000.0, 221)});
    // A single point has no line to be seen by, so the point itself has to be drawn.
    QVERIFY(window.series(0)->pointsVisible());

    // Once there is a line, it is drawn as one.
    clock.set(kStart.addSecs(400));
    // This reading falls in a later minute, so the waiting one can be stored. flush() then writes
    // what is still held, and reload() must come after it to see the rows.
    recorder.record({224, 219.5, 41, 96, 50, 25}, 0);
    recorder.flush();
    window.reload();
    QVERIFY(window.series(0)->points().size() > 1);
    QVERIFY(!window.series(0)->pointsVisible());
}

void TestDesktopCompanion::historyWindowInBothLanguages_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("firstRange");
    QTest::addColumn<QString>("inputSeries");
    QTest::newRow("English") << 0 << QStringLiteral("History") << QStringLiteral("Last hour")
                             << QStringLiteral("Input");
    QTest::newRow("Chinese") << 1000 << QString::fromUtf8("历史曲线")
                             << QString::fromUtf8("最近一小时") << QString::fromUtf8("输入电压");
}

void TestDesktopCompanion::historyWindowInBothLanguages()
{
    QFETCH(int, offset);
    QFETCH(QString, title);
    QFETCH(QString, firstRange);
    QFETCH(QString, inputSeries);
    // Set before the window is built, because its texts are checked without any later change of
    // language.
    module1().LanguageOffset = int16_t(offset);
    QTemporaryDir folder;
    FakeClock clock(kStart);
    // A file that is not a database: the window opens empty instead of failing.
    QFile junk(folder.filePath(QStringLiteral("junk.db")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(2048, 'x'));
    junk.close();
    frmHistory window(junk.fileName(), folder.filePath(QStringLiteral("System.log")), clock);
    QCOMPARE(window.windowTitle(), title);
    auto *box = window.findChild<QComboBox *>(QStringLiteral("cboRange"));
    QVERIFY(box);
    // The first entry of the box is the shortest range.
    QCOMPARE(box->itemText(0), firstRange);
    QCOMPARE(window.series(0)->name(), inputSeries);
    QVERIFY(window.points().empty());
}

// Widgets and charts need a full QApplication, which this macro creates.
QTEST_MAIN(TestDesktopCompanion)
#include "test_desktopcompanion.moc"
