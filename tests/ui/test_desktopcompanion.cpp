/*
 * Tests how the desktop companion turns UPS replies, a lost link, countdown ticks and a shutdown
 * into a tray picture, a tool tip and notifications. A reply goes first into the PowerState and
 * then to the companion, which updates the tray and announces changes through the notification
 * service or, failing that, a tray balloon. Tests of the companion run on a private session bus,
 * with or without a fake service on it; others drive TrayIcon directly. Texts depend on the global
 * language offset, which is reset before each test.
 */
#include "common/Module1.h"
#include "desktop/AutostartEntry.h"
#include "desktop/DesktopTexts.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "ui/DesktopCompanion.h"
#include "ui/TrayIcon.h"
#include "ui/TrayPicture.h"

#include "support/FakeNotificationService.h"
#include "support/PrivateSessionBus.h"
#include "support/StatusReading.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

using Condition = DesktopStatus::Condition;
// Test columns carry their values through Qt's meta-type system, so the enum is declared to it
// before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(Condition)

namespace C = MainControl;

namespace {

// Looks through the menu's own entries, not through submenus, and returns the first with that
// object name, or null if there is none. Object names stay the same when the language changes,
// unlike the captions.
QAction *action(QMenu *menu, const QString &name)
{
    for (QAction *a : menu->actions())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

// A status reply as the run hands it on: the power-state step has written the power state
// from its bits before the companion hears of the reply.
void decoded(DesktopCompanion &companion, PowerState &power, const char *bits,
             std::optional<int> countdownSeconds = std::nullopt)
{
    // In the tests below, 1000 stands for mains failed, 0100 for battery low, 0001 for a UPS fault
    // and 0000 for normal mains. The power state has to be the one the companion was built with,
    // or the two would disagree about the reply.
    const UpsReading r = statusReading(bits);
    power.update(PowerFlags::of(r.status));
    companion.onReplyDecoded(r, countdownSeconds);
}

} // namespace

// The slots fall into two groups: those that build a TrayIcon on its own and those that build a
// whole DesktopCompanion on a private bus. QTEST_MAIN runs them in the order declared here.
class TestDesktopCompanion : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. The offset is global, so
    // without the reset a Chinese row would leave its 1000 to the next test that expects English.
    void init() { module1().LanguageOffset = 0; }
    void trayPictureShowsTheCondition_data();
    void trayPictureShowsTheCondition();
    void trayMenuForwardsTheChoices_data();
    void trayMenuForwardsTheChoices();
    void autostartBoxWritesTheEntry();
    void trayEntriesAreRefusedAsTheMainWindowsAre();
    void trayToolTipThroughALostLink_data();
    void trayToolTipThroughALostLink();
    void trayToolTipNamesTheFilesThatTakeNoRecords_data();
    void trayToolTipNamesTheFilesThatTakeNoRecords();
    void oneNotificationPerEvent();
    void aReloadDuringAnOutageIsNoChangeOfPower();
    void withoutTheServiceTheBalloonTakesIt();

private:
    // A tray; no notification service on the bus.
    DesktopCompanion::Options trayOnly(PrivateSessionBus &bus) const
    {
        // The options not set here keep their defaults, and callers check that a tray was really
        // made. The autostart folder lies in the temporary directory, which keeps the user's own
        // autostart entries out of the test.
        DesktopCompanion::Options o;
        o.programFolder = m_dir.path();
        o.autostartFolder = m_dir.filePath(QStringLiteral("autostart"));
        o.bus = bus.connect(QStringLiteral("program"));
        return o;
    }

    // Shared by the tests of one run and removed with the test object. Tests that build an
    // AutostartEntry themselves use a directory of their own.
    QTemporaryDir m_dir;
};

void TestDesktopCompanion::trayPictureShowsTheCondition_data()
{
    QTest::addColumn<Condition>("condition");
    QTest::addColumn<QColor>("disc");
    QTest::newRow("on mains") << Condition::OnMains << QColor(0x2e, 0x7d, 0x32);
    QTest::newRow("on battery") << Condition::OnBattery << QColor(0xef, 0x8f, 0x00);
    // Battery low and UPS fault share one colour, so their pictures have to differ in the sign on
    // the disc.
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
    // The corner lies outside the disc and has to stay transparent, or the icon would show as a
    // square.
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
    // Declared before the tray that is built on it, so that it is destroyed after the tray.
    AutostartEntry autostart(QStringLiteral("/x/kestrel"), QStringLiteral("/x"), dir.path());
    TrayIcon tray(autostart);
    DesktopStatus s;
    // At most one of the four fields departs from normal. For OnMains the link is up and no flag
    // is set, so that condition has to come out as what remains.
    s.linkUp = condition != Condition::LinkLost;
    s.power.mainsFailed = condition == Condition::OnBattery;
    s.power.batteryLow = condition == Condition::BatteryLow;
    s.power.upsFailed = condition == Condition::UpsFault;
    tray.showStatus(s);
    QCOMPARE(tray.condition(), condition);
    // Both sides use the same function, so this checks that the tray passes the text on. The
    // wording itself is checked in the tool tip tests below.
    QCOMPARE(tray.icon()->toolTip(), DesktopTexts::toolTip(s));
    // QImage compares unequal when the formats differ, even with the same pixels, so the icon's
    // image is brought to the format of the reference first.
    QCOMPARE(tray.icon()->icon().pixmap(64).toImage().convertToFormat(picture.format()), picture);
}

void TestDesktopCompanion::trayMenuForwardsTheChoices_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("caption");
    QTest::newRow("self-test 10 s")
        << QStringLiteral("mnuTest10S") << 0 << QStringLiteral("&UPS Selftest 10 sec.");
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
    // The tray was built with offset 0. Setting the offset afterwards makes retranslate
    // responsible for the Chinese captions.
    module1().LanguageOffset = int16_t(offset);
    tray.retranslate(); // as the menu does when it opens
    QAction *a = action(tray.menu(), entry);
    QVERIFY(a);
    // Rows without a caption just ask that the entry has some text.
    if (!caption.isEmpty())
        QCOMPARE(a->text(), caption);
    else
        QVERIFY(!a->text().isEmpty());

    QStringList commands;
    connect(&tray, &TrayIcon::commandChosen, this,
            [&commands](const ControlName &menu) { commands << menu.toString(); });
    // The spies and the connection above have to be in place before the trigger, since signals
    // sent earlier would be missed.
    QSignalSpy show(&tray, &TrayIcon::showMainWindowRequested);
    QSignalSpy exit(&tray, &TrayIcon::exitRequested);
    a->trigger();
    if (entry == u"trayShow") {
        QCOMPARE(show.size(), 1);
    } else if (entry == u"trayExit") {
        QCOMPARE(exit.size(), 1);
    } else {
        // The command carries the object name of its entry, which is how a tray choice is told
        // apart from the others.
        QCOMPARE(commands, QStringList{entry});
    }
    // Together the three signals may fire just once, so an entry that does its own work and also
    // sets off another one fails here.
    QCOMPARE(commands.size() + show.size() + exit.size(), 1);
}

void TestDesktopCompanion::autostartBoxWritesTheEntry()
{
    QTemporaryDir dir;
    AutostartEntry autostart(QStringLiteral("/x/kestrel"), QStringLiteral("/x"), dir.path());
    TrayIcon tray(autostart);
    QAction *box = action(tray.menu(), QStringLiteral("trayAutostart"));
    // The directory is new and holds no entry, so the box has to start unchecked.
    QVERIFY(box && box->isCheckable() && !box->isChecked());
    QCOMPARE(box->text(), QStringLiteral("Start with the desktop session"));
    // Triggering a checkable action toggles it, so the first trigger writes the entry and the
    // second removes it.
    box->trigger();
    QVERIFY(autostart.isEnabled());
    box->trigger();
    QVERIFY(!autostart.isEnabled());
}

// During the shutdown the tray's UPS commands and Exit are disabled with the main window's
// entries of the same names, saying why; showing the window and the autostart box stay.
void TestDesktopCompanion::trayEntriesAreRefusedAsTheMainWindowsAre()
{
    QTemporaryDir dir;
    AutostartEntry autostart(QStringLiteral("/x/kestrel"), QStringLiteral("/x"), dir.path());
    TrayIcon tray(autostart);
    MainState state;
    const QString why = QStringLiteral("Not available while the computer shuts down.");
    // The self-test is disabled before the tray starts to follow and Exit after it. This covers
    // both taking over the present state and hearing of later changes.
    state.controls.setEnabled(C::mnuTest10S, false);
    state.controls.setToolTip(C::mnuTest10S, why);
    tray.followAvailability(state.controls);
    state.controls.setEnabled(C::mnuExit, false);
    state.controls.setToolTip(C::mnuExit, why);

    const QStringList refused{QStringLiteral("mnuTest10S"), QStringLiteral("trayExit")};
    for (QAction *a : tray.menu()->actions()) {
        // Separators are actions too, but stand for no command.
        if (a->isSeparator())
            continue;
        const bool isRefused = refused.contains(a->objectName());
        // Comparing the two truth values checks both directions: the refused entries are disabled,
        // and the others stay enabled. The next line does the same for the reason.
        QVERIFY2(a->isEnabled() == !isRefused, qPrintable(a->objectName()));
        QVERIFY2((a->toolTip() == why) == isRefused, qPrintable(a->objectName()));
    }

    state.controls.setEnabled(C::mnuExit, true);
    state.controls.setToolTip(C::mnuExit, QString());
    QVERIFY(action(tray.menu(), QStringLiteral("trayExit"))->isEnabled());
    // QAction falls back to its own text when no tool tip is set, so the test asks that the reason
    // is gone, not that the tool tip is empty.
    QVERIFY(action(tray.menu(), QStringLiteral("trayExit"))->toolTip() != why);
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
        << "1000" << 25 << true << -1 << lost + QStringLiteral("\nShutdown in 25 s");
    QTest::newRow("on battery: the count follows its ticks")
        << "1000" << 25 << true << 24 << lost + QStringLiteral("\nShutdown in 24 s");
    // The countdown may go on here, but there were no seconds at the loss, so no shutdown line
    // appears.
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
    PowerState power;
    DesktopCompanion companion(o, power);
    QVERIFY(companion.tray());
    // The int columns have no empty value, so -1 stands for no countdown and becomes nullopt.
    const auto seconds = [](int s) { return s < 0 ? std::nullopt : std::optional<int>(s); };

    decoded(companion, power, qPrintable(bits), seconds(counting));
    // The reply before this gave the seconds. With 25 and no tick the tool tip keeps 25; a tick of
    // 24 replaces it in the second row.
    companion.onLinkLost(goesOn);
    if (ticked >= 0)
        companion.onCountdownTicked(ticked);
    // The whole text is compared, so a leftover line from the reply before the loss would fail
    // too.
    QCOMPARE(companion.tray()->icon()->toolTip(), toolTip);
    QCOMPARE(companion.tray()->condition(), Condition::LinkLost);

    // Back: the reply decides again.
    decoded(companion, power, "0000");
    // A good reply without a countdown has to take away the shutdown line that the lost link kept.
    QVERIFY(!companion.tray()->icon()->toolTip().contains(QStringLiteral("Shutdown")));
}

void TestDesktopCompanion::trayToolTipNamesTheFilesThatTakeNoRecords_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("lines"); // what follows the condition and the readings
    QTest::newRow("English") << 0
                             << "System.log cannot be written: /p/System.log: Read-only file "
                                "system\nDateRec.rec cannot be written: /p/DateRec.rec: File too "
                                "large";
    QTest::newRow("Chinese") << 1000
                             << QString::fromUtf8("无法写入System.log：/p/System.log: Read-only "
                                                  "file system\n无法写入DateRec.rec：/p/"
                                                  "DateRec.rec: File too large");
}

// From the first failed record to the first good one again, whatever the UPS does meanwhile.
void TestDesktopCompanion::trayToolTipNamesTheFilesThatTakeNoRecords()
{
    QFETCH(int, offset);
    QFETCH(QString, lines);
    // Set before the companion is built, so that its texts are in the row's language from the
    // start.
    module1().LanguageOffset = int16_t(offset);
    PrivateSessionBus bus;
    QVERIFY2(bus.isValid(), "dbus-daemon did not start");
    PowerState power;
    DesktopCompanion companion(trayOnly(bus), power);
    QVERIFY(companion.tray());
    // The order matters: the tool tip lists the files in the order given, one line each.
    const QList<DesktopStatus::UnwritableFile> files{
        {QStringLiteral("System.log"), QStringLiteral("/p/System.log: Read-only file system")},
        {QStringLiteral("DateRec.rec"), QStringLiteral("/p/DateRec.rec: File too large")}};
    const auto toolTip = [&companion] { return companion.tray()->icon()->toolTip(); };

    decoded(companion, power, "0000");
    // Kept as the reference: the file lines are expected after exactly this text, and the same
    // text has to return once the files can be written again.
    const QString onMains = toolTip();
    companion.onUnwritableFiles(files);
    QCOMPARE(toolTip(), onMains + u'\n' + lines);
    decoded(companion, power, "1000");
    // The condition's text has changed with the reply, so just the end is compared. The lines have
    // to outlast a change of power and then a lost link.
    QVERIFY(toolTip().endsWith(u'\n' + lines));
    companion.onLinkLost(false);
    QVERIFY(toolTip().endsWith(u'\n' + lines));

    // An empty list means that every file takes records again and removes the lines.
    companion.onUnwritableFiles({});
    decoded(companion, power, "0000");
    QCOMPARE(toolTip(), onMains);
}

void TestDesktopCompanion::oneNotificationPerEvent()
{
    PrivateSessionBus bus;
    QVERIFY2(bus.isValid(), "dbus-daemon did not start");
    FakeNotificationService service;
    // The service is registered on a connection of its own before the companion exists, so the
    // program finds it on the bus from the first notice on.
    QVERIFY(service.registerOn(bus.connect(QStringLiteral("service"))));
    DesktopCompanion::Options o;
    o.programFolder = m_dir.path();
    o.bus = bus.connect(QStringLiteral("program"));
    // Without a tray there is no balloon, so a notice can get out through the service alone.
    o.withTray = false;
    PowerState power;
    DesktopCompanion companion(o, power);
    QSignalSpy shown(&companion, &DesktopCompanion::noticeShown);

    // Three replies on normal mains announce nothing, and the five on battery below make one call
    // between them: a notice comes from a change, not from a reply.
    for (int i = 0; i < 3; ++i)
        decoded(companion, power, "0000");
    for (int i = 0; i < 5; ++i) // mains failed and held
        decoded(companion, power, "1000");
    QTRY_COMPARE(service.calls.size(), 1);
    QCOMPARE(service.calls[0].summary, QStringLiteral("On battery"));
    // Urgency 2 is critical in the desktop notification specification.
    QCOMPARE(service.calls[0].urgency, 2);

    // The language changes in the middle of the outage, so the first notice is in English and the
    // later ones are in Chinese.
    module1().LanguageOffset = 1000;
    companion.onLinkLost(true); // on battery when it went: the count goes on
    companion.onLinkLost(true);
    QTRY_COMPARE(service.calls.size(), 2);
    // Back on battery after the lost link counts as news, although the power state was the same
    // before the loss. That makes the third of the four calls.
    decoded(companion, power, "1000");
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
    for (int i = 1; i < 4; ++i)
        QCOMPARE(service.calls[i].replacesId, service.calls[0].id);
    QTRY_COMPARE(shown.size(), 4);
    // Lets pending events run before the last count, so that a late extra call would still be
    // seen.
    QTest::qWait(0); // nothing further is on its way
    QCOMPARE(service.calls.size(), 4);
}

void TestDesktopCompanion::aReloadDuringAnOutageIsNoChangeOfPower()
{
    PrivateSessionBus bus;
    QVERIFY2(bus.isValid(), "dbus-daemon did not start");
    FakeNotificationService service;
    QVERIFY(service.registerOn(bus.connect(QStringLiteral("service"))));
    DesktopCompanion::Options o = trayOnly(bus);
    PowerState power;
    DesktopCompanion companion(o, power);
    QVERIFY(companion.tray());
    QSignalSpy shown(&companion, &DesktopCompanion::noticeShown);

    decoded(companion, power, "1000", 400);
    QTRY_COMPARE(shown.size(), 1);
    // The window reloads on a new port: no reply for a while, the countdown goes on as through
    // a lost link, and the power state holds. Mains has not come back.
    companion.onCountdownTicked(399);
    // No onLinkLost came, just a tick, so the condition stays OnBattery while the seconds go from
    // 400 to 399.
    QCOMPARE(companion.tray()->condition(), Condition::OnBattery);
    QVERIFY(companion.tray()->icon()->toolTip().endsWith(QStringLiteral("Shutdown in 399 s")));
    // The new port's first reply: the outage goes on, nothing new to tell. Then mains comes
    // back there.
    decoded(companion, power, "1000", 397);
    // Mains returning is the second notice. Had the reply with 397 before it made one as well, the
    // list of summaries below would hold four entries.
    decoded(companion, power, "0000");
    QTRY_COMPARE(shown.size(), 2);
    companion.onShutdownStarted(); // the last notice: all before it have arrived with it
    QTRY_COMPARE(shown.size(), 3);

    QStringList summaries;
    for (const FakeNotificationService::Call &c : service.calls)
        summaries << c.summary;
    QCOMPARE(summaries, (QStringList{QStringLiteral("On battery"), QStringLiteral("Mains back"),
                                     QStringLiteral("Shutting down")}));
    // Exactly one notification is closed, and it is the one that announced the outage.
    QCOMPARE(service.closed, QList<uint>{service.calls[0].id});
}

void TestDesktopCompanion::withoutTheServiceTheBalloonTakesIt()
{
    PrivateSessionBus bus;
    QVERIFY2(bus.isValid(), "dbus-daemon did not start");
    DesktopCompanion::Options o = trayOnly(bus);
    PowerState power;
    DesktopCompanion companion(o, power);
    QVERIFY(companion.tray());
    QSignalSpy shown(&companion, &DesktopCompanion::noticeShown);
    decoded(companion, power, "0000");
    decoded(companion, power, "0001");
    // Compared without waiting, because the balloon is shown within the call and no answer from a
    // service is due. The normal reply before the fault announced nothing.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0][0].value<DesktopNotice>().kind, DesktopNotice::Kind::UpsFault);
    QCOMPARE(companion.tray()->condition(), Condition::UpsFault);

    // The shutdown's balloon, then again when it names whom the closer waits for: the user can
    // still save. The time left passing is no new balloon.
    decoded(companion, power, "1000", 300);
    companion.onCountdownTicked(299);
    // Taken after the outage and its tick, so the difference below covers just the shutdown: one
    // notice for its start, one for the first list of applications and none for the same list
    // again.
    const qsizetype before = shown.size();
    companion.onShutdownStarted();
    companion.onApplicationsWaitedFor({QStringLiteral("*Untitled 1 - Mousepad")});
    companion.onApplicationsWaitedFor({QStringLiteral("*Untitled 1 - Mousepad")});
    QCOMPARE(shown.size(), before + 2);
    QVERIFY(shown.last()[0].value<DesktopNotice>().body.contains(
        QStringLiteral("Waiting for: *Untitled 1 - Mousepad")));

    // Without a tray there is nowhere to fall back to; nothing else changes.
    o.withTray = false;
    // A power state of its own, so that this companion starts fresh and the outage above is not
    // already known to it.
    PowerState traylessPower;
    DesktopCompanion trayless(o, traylessPower);
    QSignalSpy none(&trayless, &DesktopCompanion::noticeShown);
    decoded(trayless, traylessPower, "1000");
    QVERIFY(!trayless.tray());
    // A notice that could be shown nowhere does not count as shown, so the signal stays silent
    // even though the power failed.
    QCOMPARE(none.size(), 0);
}

// Menus, the tray icon and pixmaps need a full QApplication, which this macro creates before the
// tests run.
QTEST_MAIN(TestDesktopCompanion)
#include "test_desktopcompanion.moc"
