#include "common/Module1.h"
#include "desktop/AutostartEntry.h"
#include "desktop/FreedesktopNotifier.h"
#include "desktop/PowerNotices.h"

#include "support/FakeClock.h"

#include "support/FakeNotificationService.h"
#include "support/PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

class TestDesktopServices : public QObject
{
    Q_OBJECT
private slots:
    void init() { module1().LanguageOffset = 0; }
    void noticesReachTheService_data();
    void noticesReachTheService();
    void withoutTheServiceANoticeIsHandedBack();
    void anOutageIsOneNotificationKeptTrue();
    void quickUpdatesMakeNoSecondNotification();
    void aNotificationTheUserClosedStaysClosedUntilNewsCome();
    void windowsWaitedForBringAClosedNotificationBack();
    void theRunsEndTakesEveryNotificationAway_data();
    void theRunsEndTakesEveryNotificationAway();
    void theIconIsFound_data();
    void theIconIsFound();
    void autostartEntryIsWrittenAndRemoved();
    void autostartEntryFailureIsReported();
};

void TestDesktopServices::noticesReachTheService_data()
{
    // The kind travels as an int, so the enum needs no metatype declaration; the test casts it
    // back.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("urgency");
    QTest::addColumn<int>("expire");
    // In the notification protocol urgency 2 is critical and 1 is normal, and a timeout of 0 means
    // that the notification does not expire by itself.
    QTest::newRow("mains failed: critical, stays")
        << int(DesktopNotice::Kind::MainsFailed) << 2 << 0;
    QTest::newRow("mains back: normal, passes")
        << int(DesktopNotice::Kind::MainsBack) << 1 << DesktopNotice::PassingMs;
}

void TestDesktopServices::noticesReachTheService()
{
    QFETCH(int, kind);
    QFETCH(int, urgency);
    QFETCH(int, expire);
    PrivateSessionBus bus;
    QVERIFY2(bus.isValid(), "dbus-daemon did not start");
    FakeNotificationService service;
    // Service and notifier get separate connections to the same bus, so each call really crosses
    // the bus as it would between two processes.
    QVERIFY(service.registerOn(bus.connect(QStringLiteral("service"))));

    FreedesktopNotifier notifier(bus.connect(QStringLiteral("program")));
    QSignalSpy delivered(&notifier, &FreedesktopNotifier::delivered);
    QSignalSpy undelivered(&notifier, &FreedesktopNotifier::undelivered);
    const DesktopNotice notice = DesktopNotice::make(DesktopNotice::Kind(kind));
    QVERIFY(notifier.notify(notice));
    // delivered is emitted after the service has answered, so from here on the recorded call can
    // be read without further waiting.
    QTRY_COMPARE(delivered.size(), 1);
    QCOMPARE(undelivered.size(), 0);
    QCOMPARE(service.calls.size(), 1);
    QCOMPARE(service.calls[0].appName, QStringLiteral("Kestrel Monitor"));
    QCOMPARE(service.calls[0].summary, notice.title);
    QCOMPARE(service.calls[0].body, notice.body);
    QCOMPARE(service.calls[0].urgency, urgency);
    QCOMPARE(service.calls[0].expireTimeout, expire);
}

void TestDesktopServices::withoutTheServiceANoticeIsHandedBack()
{
    PrivateSessionBus bus;
    QVERIFY2(bus.isValid(), "dbus-daemon did not start");
    FreedesktopNotifier notifier(bus.connect(QStringLiteral("program")));
    QSignalSpy undelivered(&notifier, &FreedesktopNotifier::undelivered);
    // Nothing owns the service's name on this bus. The false result and the signal are both there
    // when notify returns, which is why the count is checked without waiting.
    QVERIFY(!notifier.notify(DesktopNotice::make(DesktopNotice::Kind::LinkLost)));
    QCOMPARE(undelivered.size(), 1);

    // No bus at all.
    FreedesktopNotifier nowhere(QDBusConnection(QStringLiteral("never-connected")));
    QSignalSpy none(&nowhere, &FreedesktopNotifier::undelivered);
    QVERIFY(!nowhere.notify(DesktopNotice::make(DesktopNotice::Kind::LinkLost)));
    QCOMPARE(none.size(), 1);
}

namespace {

DesktopStatus reply(bool mainsFailed, bool batteryLow, int countdownSeconds)
{
    DesktopStatus s;
    s.linkUp = true;
    s.power.mainsFailed = mainsFailed;
    s.power.batteryLow = batteryLow;
    s.countdownSeconds = countdownSeconds;
    return s;
}

// The notices of an outage at 21:00, sent to a notification service on a bus of our own.
struct OutageRig
{
    // Members are initialised in this order and destroyed in reverse: the bus has to exist before
    // the service and the notifier connect to it, and the clock before the notices that refer to
    // it.
    PrivateSessionBus bus;
    FakeNotificationService service;
    // Kept as a member because a QVERIFY in here could not end the calling test. Each test checks
    // it before it sends a status.
    bool registered = service.registerOn(bus.connect(QStringLiteral("service")));
    // A fixed start makes the clock times in the texts exact: 540 s from 21:00 is 21:09.
    FakeClock clock{QDateTime(QDate(2024, 3, 1), QTime(21, 0), Qt::UTC)};
    PowerNotices notices{clock};
    FreedesktopNotifier notifier{bus.connect(QStringLiteral("program")), QStringLiteral("kestrel")};

    OutageRig()
    {
        QObject::connect(&notices, &PowerNotices::noticeDue, &notifier,
                         &FreedesktopNotifier::notify);
    }
};

} // namespace

// The outage of the field: mains fails at 21:00, the count (9 min) shows as a clock time, the
// minutes pass, a low battery cuts it, mains returns. The service sees one notification,
// replaced in place each time, closed at the end, then "Mains back", which passes.
void TestDesktopServices::anOutageIsOneNotificationKeptTrue()
{
    OutageRig rig;
    QVERIFY2(rig.bus.isValid(), "dbus-daemon did not start");
    QVERIFY(rig.registered);

    rig.notices.statusDecoded(reply(false, false, -1));
    rig.notices.statusDecoded(reply(true, false, -1));
    QTRY_COMPARE(rig.service.calls.size(), 1);
    rig.notices.statusDecoded(reply(true, false, 540));
    QTRY_COMPARE(rig.service.calls.size(), 2);
    rig.clock.advanceSeconds(60);
    rig.notices.refresh();
    QTRY_COMPARE(rig.service.calls.size(), 3);
    rig.notices.statusDecoded(reply(true, true, 125));
    QTRY_COMPARE(rig.service.calls.size(), 4);
    rig.notices.statusDecoded(reply(false, false, -1));
    QTRY_COMPARE(rig.service.calls.size(), 5);

    const uint id = rig.service.calls[0].id;
    const QStringList bodies{
        QStringLiteral("Mains power failed. The UPS runs on its battery."),
        QStringLiteral("Mains power failed. The UPS runs on its battery. The computer shuts down "
                       "at 21:09, in 9 "
                       "min."),
        QStringLiteral("Mains power failed. The UPS runs on its battery. The computer shuts down "
                       "at 21:09, in 8 "
                       "min."),
        QStringLiteral("The UPS battery is low. The computer shuts down at 21:03, in 2 min."),
    };
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(rig.service.calls[i].replacesId, i == 0 ? 0u : id);
        QCOMPARE(rig.service.calls[i].body, bodies[i]);
        QCOMPARE(rig.service.calls[i].urgency, 2);
        QCOMPARE(rig.service.calls[i].appIcon, QStringLiteral("kestrel"));
    }
    QTRY_COMPARE(rig.service.closed, QList<uint>{id});
    QCOMPARE(rig.service.calls[4].summary, QStringLiteral("Mains back"));
    QCOMPARE(rig.service.calls[4].replacesId, 0u);
    QCOMPARE(rig.service.calls[4].urgency, 1);
    QCOMPARE(rig.service.calls[4].expireTimeout, DesktopNotice::PassingMs);
}

// Updates that come before the service has answered with the notification's id wait, and only
// the newest goes, in place; a withdrawal that comes meanwhile closes it once the id is known.
void TestDesktopServices::quickUpdatesMakeNoSecondNotification()
{
    OutageRig rig;
    QVERIFY2(rig.bus.isValid(), "dbus-daemon did not start");
    QVERIFY(rig.registered);

    // The event loop does not run between these three statuses, so no answer with an id can
    // arrive. The first notice goes out, the second waits and the third takes its place: two calls
    // instead of three.
    rig.notices.statusDecoded(reply(true, false, -1));
    rig.notices.statusDecoded(reply(true, false, 540));
    rig.notices.statusDecoded(reply(true, true, 125));
    QTRY_COMPARE(rig.service.calls.size(), 2);
    QCOMPARE(rig.service.calls[1].replacesId, rig.service.calls[0].id);
    QCOMPARE(rig.service.calls[1].summary, QStringLiteral("Battery low"));

    rig.notices.statusDecoded(reply(true, true, 120));
    rig.notices.linkLost(true);
    rig.notices.statusDecoded(reply(false, false, -1));
    QTRY_COMPARE(rig.service.closed, QList<uint>{rig.service.calls[0].id});
    QTRY_COMPARE(rig.service.calls.size(), 4);
    // Between the low battery and "Mains back" the service gets a single further call, still under
    // the first id, although two events came before mains returned.
    QCOMPARE(rig.service.calls[2].replacesId, rig.service.calls[0].id);
    QCOMPARE(rig.service.calls[3].summary, QStringLiteral("Mains back"));
    // QTRY_COMPARE stops as soon as the count is right and would miss a call that comes later, so
    // the absence of more calls needs a fixed wait.
    QTest::qWait(50); // nothing further is on its way
    QCOMPARE(rig.service.calls.size(), 4);
    QCOMPARE(rig.service.closed.size(), 1);
}

void TestDesktopServices::aNotificationTheUserClosedStaysClosedUntilNewsCome()
{
    OutageRig rig;
    QVERIFY2(rig.bus.isValid(), "dbus-daemon did not start");
    QVERIFY(rig.registered);
    rig.notices.statusDecoded(reply(true, false, 540));
    QTRY_COMPARE(rig.service.calls.size(), 1);
    rig.service.dismiss(rig.service.calls[0].id);
    // The notifier must learn of the dismissal before the clock moves on, or it would still update
    // the closed id.
    QTest::qWait(100); // the signal's way back over the bus

    // The minutes pass: no notification comes back for them.
    for (int minute = 0; minute < 3; ++minute) {
        // In the outage test a minute like this one sends an update; after a dismissal the changed
        // minutes alone must send nothing.
        rig.clock.advanceSeconds(60);
        rig.notices.refresh();
    }
    QTest::qWait(100);
    QCOMPARE(rig.service.calls.size(), 1);

    // A low battery is news: a notification again, a new one.
    rig.notices.statusDecoded(reply(true, true, 125));
    QTRY_COMPARE(rig.service.calls.size(), 2);
    QCOMPARE(rig.service.calls[1].summary, QStringLiteral("Battery low"));
    // The dismissed id is gone, so the news starts afresh with 0. The next minute then updates
    // this new notification in place, as before.
    QCOMPARE(rig.service.calls[1].replacesId, 0u);
    rig.clock.advanceSeconds(60);
    rig.notices.refresh();
    QTRY_COMPARE(rig.service.calls.size(), 3);
    QCOMPARE(rig.service.calls[2].replacesId, rig.service.calls[1].id);
}

// Whose unsaved work the closer waits for is news even in a notification the user closed: it
// comes back, in place of nothing.
void TestDesktopServices::windowsWaitedForBringAClosedNotificationBack()
{
    OutageRig rig;
    QVERIFY2(rig.bus.isValid(), "dbus-daemon did not start");
    QVERIFY(rig.registered);
    rig.notices.shutdownStarted();
    QTRY_COMPARE(rig.service.calls.size(), 1);
    rig.service.dismiss(rig.service.calls[0].id);
    QTest::qWait(100); // the signal's way back over the bus

    rig.notices.applicationsWaitedFor({QStringLiteral("*Untitled 1 - Mousepad")});
    QTRY_COMPARE(rig.service.calls.size(), 2);
    QCOMPARE(rig.service.calls[1].replacesId, 0u);
    QVERIFY(rig.service.calls[1].body.contains(QStringLiteral("*Untitled 1 - Mousepad")));
}

void TestDesktopServices::theRunsEndTakesEveryNotificationAway_data()
{
    QTest::addColumn<bool>("answered"); // the service has answered with the ids before the end
    QTest::newRow("ids known") << true;
    QTest::newRow("ids still on their way") << false;
}

// The outage's notification and a passing one are closed at the end of the run, even when the
// service's answer with their ids comes only then; nothing is sent after.
void TestDesktopServices::theRunsEndTakesEveryNotificationAway()
{
    QFETCH(bool, answered);
    OutageRig rig;
    QVERIFY2(rig.bus.isValid(), "dbus-daemon did not start");
    QVERIFY(rig.registered);
    rig.notices.statusDecoded(reply(true, false, -1));
    rig.notices.statusDecoded(reply(true, true, 60));
    rig.notices.statusDecoded(reply(false, false, -1));
    rig.notices.statusDecoded(reply(true, false, 540));
    if (answered)
        QTest::qWait(200); // the answers' way back over the bus

    rig.notifier.withdrawAll();
    // The outage's notifications and "Mains back": each one shown is closed.
    QVERIFY(rig.service.calls.size() >= 2);
    QList<uint> closed = rig.service.closed;
    std::sort(closed.begin(), closed.end());
    QList<uint> shown;
    for (const FakeNotificationService::Call &c : std::as_const(rig.service.calls))
        if (!shown.contains(c.id))
            shown << c.id;
    std::sort(shown.begin(), shown.end());
    QCOMPARE(closed, shown);

    const qsizetype calls = rig.service.calls.size();
    rig.notices.statusDecoded(reply(true, true, 30));
    QTest::qWait(50);
    QCOMPARE(rig.service.calls.size(), calls);
}

void TestDesktopServices::theIconIsFound_data()
{
    QTest::addColumn<QString>("layout"); // "build": this test's own folder
    QTest::addColumn<QString>("found");  // relative to the layout's root; empty: the theme's name
    QTest::newRow("from the build tree") << "build"
                                         << "kestrel-monitor.svg";
    // From lib/kestrel-monitor the icon lies two folders up and then down through share.
    QTest::newRow("installed under a prefix") << "lib/kestrel-monitor"
                                              << "share/icons/hicolor/scalable/apps/"
                                                 "kestrel-monitor.svg";
    // The test creates the icon under root for this row too, but two folders up from bin is
    // already outside root, so it must not be found.
    QTest::newRow("nowhere beside it: the theme's name") << "bin"
                                                         << "";
}

void TestDesktopServices::theIconIsFound()
{
    QFETCH(QString, layout);
    QFETCH(QString, found);
    QString programDir;
    QString expected;
    QTemporaryDir root;
    if (layout == u"build") {
        // Test executables lie beside the program's in the build tree.
        programDir = QCoreApplication::applicationDirPath();
        expected = QDir(programDir).filePath(found);
        QFile svg(expected);
        // Opening the file proves that the build really placed the icon beside the test program;
        // without it the lookup below would have nothing to find.
        QVERIFY2(svg.open(QIODevice::ReadOnly), qPrintable(expected));
        QVERIFY(svg.readAll().contains("<svg"));
    } else {
        programDir = root.filePath(layout);
        QVERIFY(QDir().mkpath(programDir));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("share/icons/hicolor/scalable/apps"))));
        QFile svg(
            root.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/kestrel-monitor.svg")));
        QVERIFY(svg.open(QIODevice::WriteOnly));
        svg.write("<svg/>");
        if (!found.isEmpty())
            expected = root.filePath(found);
    }
    const QString icon = FreedesktopNotifier::icon(programDir);
    if (expected.isEmpty())
        QCOMPARE(icon, QStringLiteral("kestrel-monitor"));
    else
        QCOMPARE(icon, QUrl::fromLocalFile(QFileInfo(expected).canonicalFilePath()).toString());
}

void TestDesktopServices::autostartEntryIsWrittenAndRemoved()
{
    QTemporaryDir dir;
    // Neither config nor autostart exists yet, so enabling has to create both folders.
    const QString autostart = dir.filePath(QStringLiteral("config/autostart"));
    AutostartEntry a(QStringLiteral("/opt/kestrel one/kestrel-monitor"),
                     QStringLiteral("/opt/kestrel one"), autostart);
    AutostartEntry b(QStringLiteral("/opt/kestrel two/kestrel-monitor"),
                     QStringLiteral("/opt/kestrel two"), autostart);
    QVERIFY(a.filePath() != b.filePath()); // one switch per program folder
    QVERIFY(!a.isEnabled());

    QString error;
    QVERIFY2(a.setEnabled(true, &error), qPrintable(error));
    QVERIFY(a.isEnabled());
    // Both entries share one autostart folder, so switching a on must not make b look enabled.
    QVERIFY(!b.isEnabled());
    QFile f(a.filePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("\nType=Application\n"));
    // The blank in the path is kept inside quotes, not split into two arguments.
    QVERIFY(text.contains("\nExec=\"/opt/kestrel one/kestrel-monitor\" --program-folder "
                          "\"/opt/kestrel one\"\n"));
    // Quotes belong to the argument syntax of Exec. Path is a plain string, so its blank stands
    // without them.
    QVERIFY(text.contains("\nPath=/opt/kestrel one\n"));

    QVERIFY(a.setEnabled(false, &error));
    QVERIFY(!a.isEnabled());
    // Switching off an entry whose file is already gone counts as success, so callers need not
    // check the state first.
    QVERIFY(a.setEnabled(false, &error)); // already off
}

void TestDesktopServices::autostartEntryFailureIsReported()
{
    QTemporaryDir dir;
    // A file where the autostart folder should be.
    QFile blocker(dir.filePath(QStringLiteral("autostart")));
    // Opening for writing creates an empty file. No folder can be made at that path, which fails
    // even for root, whereas a folder without write permission would not stop root.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AutostartEntry a(QStringLiteral("/opt/k/kestrel-monitor"), QStringLiteral("/opt/k"),
                     blocker.fileName());
    QString error;
    QVERIFY(!a.setEnabled(true, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!a.isEnabled());
}

// The QCoreApplication made here provides the event loop that D-Bus answers need, and the
// applicationDirPath used by the icon test.
QTEST_GUILESS_MAIN(TestDesktopServices)
#include "test_desktopservices.moc"
