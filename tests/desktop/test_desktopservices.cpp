#include "common/Module1.h"
#include "desktop/AutostartEntry.h"
#include "desktop/FreedesktopNotifier.h"

#include "support/FakeNotificationService.h"
#include "support/PrivateSessionBus.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestDesktopServices : public QObject
{
    Q_OBJECT
private slots:
    void init() { module1().LanguageOffset = 0; }
    void noticesReachTheService_data();
    void noticesReachTheService();
    void withoutTheServiceANoticeIsHandedBack();
    void autostartEntryIsWrittenAndRemoved();
    void autostartEntryFailureIsReported();
};

void TestDesktopServices::noticesReachTheService_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("urgency");
    QTest::addColumn<int>("expire");
    QTest::newRow("mains failed: critical, stays")
        << int(DesktopNotice::Kind::MainsFailed) << 2 << 0;
    QTest::newRow("mains back: normal, server's time")
        << int(DesktopNotice::Kind::MainsBack) << 1 << -1;
}

void TestDesktopServices::noticesReachTheService()
{
    QFETCH(int, kind);
    QFETCH(int, urgency);
    QFETCH(int, expire);
    PrivateSessionBus bus;
    QVERIFY2(bus.isValid(), "dbus-daemon did not start");
    FakeNotificationService service;
    QVERIFY(service.registerOn(bus.connect(QStringLiteral("service"))));

    FreedesktopNotifier notifier(bus.connect(QStringLiteral("program")));
    QSignalSpy delivered(&notifier, &FreedesktopNotifier::delivered);
    QSignalSpy undelivered(&notifier, &FreedesktopNotifier::undelivered);
    const DesktopNotice notice = DesktopNotice::make(DesktopNotice::Kind(kind));
    QVERIFY(notifier.notify(notice));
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
    QVERIFY(!notifier.notify(DesktopNotice::make(DesktopNotice::Kind::LinkLost)));
    QCOMPARE(undelivered.size(), 1);

    // No bus at all.
    FreedesktopNotifier nowhere(QDBusConnection(QStringLiteral("never-connected")));
    QSignalSpy none(&nowhere, &FreedesktopNotifier::undelivered);
    QVERIFY(!nowhere.notify(DesktopNotice::make(DesktopNotice::Kind::LinkLost)));
    QCOMPARE(none.size(), 1);
}

void TestDesktopServices::autostartEntryIsWrittenAndRemoved()
{
    QTemporaryDir dir;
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
    QVERIFY(!b.isEnabled());
    QFile f(a.filePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("\nType=Application\n"));
    // The blank in the path is kept inside quotes, not split into two arguments.
    QVERIFY(text.contains("\nExec=\"/opt/kestrel one/kestrel-monitor\" --program-folder "
                          "\"/opt/kestrel one\"\n"));
    QVERIFY(text.contains("\nPath=/opt/kestrel one\n"));

    QVERIFY(a.setEnabled(false, &error));
    QVERIFY(!a.isEnabled());
    QVERIFY(a.setEnabled(false, &error)); // already off
}

void TestDesktopServices::autostartEntryFailureIsReported()
{
    QTemporaryDir dir;
    // A file where the autostart folder should be.
    QFile blocker(dir.filePath(QStringLiteral("autostart")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AutostartEntry a(QStringLiteral("/opt/k/kestrel-monitor"), QStringLiteral("/opt/k"),
                     blocker.fileName());
    QString error;
    QVERIFY(!a.setEnabled(true, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!a.isEnabled());
}

QTEST_GUILESS_MAIN(TestDesktopServices)
#include "test_desktopservices.moc"
