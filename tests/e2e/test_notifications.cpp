// What the desktop is told during an outage, by the real program on a session bus of the
// test's own, with a notification service that answers from this process.
#include "MonitorHarness.h"

#include "support/FakeNotificationService.h"
#include "support/PrivateSessionBus.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// COM1; 8 s of battery, 3 s once low; a minute's alert lead; "S01".
const QByteArray kSettingsShortBattery = "1,0,8,0,3,1,30,1,2,0,\"\",0\r\n";

// A closer whose editor stays at its "Save changes?" question: it says so, as exit.exe does,
// and notes the wait it was given.
const QByteArray kCloserWithAnUnsavedEditor =
    "#!/bin/sh\n"
    "echo \"$KESTREL_CLOSER_WAIT_MS\" > \"$(dirname \"$0\")/closer-wait\"\n"
    "echo 'still-open notes.txt - Editor'\n";

} // namespace

class Notifications : public QObject
{
    Q_OBJECT
private slots:
    void anOutageIsOneNotificationThatNamesWhatStayedOpen();
};

void Notifications::anOutageIsOneNotificationThatNamesWhatStayedOpen()
{
    PrivateSessionBus bus;
    QVERIFY2(bus.isValid(), "dbus-daemon did not start");
    FakeNotificationService service;
    QVERIFY(service.registerOn(bus.connect(QStringLiteral("service"))));

    MonitorHarness h;
    h.setMonitorEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QVERIFY(h.installCloser(kCloserWithAnUnsavedEditor));
    QVERIFY(h.startConnected(kSettingsShortBattery));

    // Only event-loop waits from here: the service answers from this thread.
    h.simulatorCommand("mains-fail");
    const QString stillOpen =
        QStringLiteral("Still open, unsaved work may be lost: notes.txt - Editor.");
    QTRY_VERIFY_WITH_TIMEOUT(
        !service.calls.isEmpty() && service.calls.last().body.endsWith(stillOpen), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 20000);

    // One notification, replaced in place: on battery, with the shutdown time, shutting down,
    // what stayed open.
    const QList<FakeNotificationService::Call> calls = service.calls;
    QCOMPARE(calls.first().summary, QStringLiteral("On battery"));
    QCOMPARE(calls.first().replacesId, 0u);
    bool timeShown = false;
    for (const FakeNotificationService::Call &c : calls) {
        if (&c != &calls.first())
            QCOMPARE(c.replacesId, calls.first().id);
        timeShown = timeShown || c.body.contains(QStringLiteral("The computer shuts down at "));
        QCOMPARE(c.urgency, 2);
        // From the build tree: the picture beside the program.
        QVERIFY2(c.appIcon.startsWith(QStringLiteral("file:///")) &&
                     c.appIcon.endsWith(QStringLiteral("/kestrel-monitor.svg")),
                 qPrintable(c.appIcon));
    }
    QVERIFY(timeShown);
    QCOMPARE(calls.last().summary, QStringLiteral("Shutting down"));

    QCOMPARE(h.readFile(QStringLiteral("closer-wait")).trimmed(), QByteArray("40000"));
    QVERIFY(h.readFile(QStringLiteral("System.log"))
                .contains(" Application still open at shutdown: notes.txt - Editor\"\r\n"));
    QCOMPARE(h.terminateMonitor(), 0);
}

QTEST_GUILESS_MAIN(Notifications)
#include "test_notifications.moc"
