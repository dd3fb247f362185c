// The real program on a private X server under a window manager, closed as a user closes it:
// the window manager's close (what the close box does) sent from outside, the way a taskbar
// asks. Before a shutdown it ends the run; during a countdown it asks first, No the default;
// once the shutdown has begun it is refused until the power-off has been asked for. The real
// application closer, during the shutdown, says whom it waits for while the user can still
// save. Notifications go to a stand-in service on a session bus of the test's own.
#include "DesktopUser.h"
#include "ManagedDisplay.h"
#include "MonitorHarness.h"
#include "support/FakeNotificationService.h"
#include "support/NeededTool.h"
#include "support/PrivateSessionBus.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <memory>

using namespace std::chrono_literals;

namespace {

// COM1; 6 s of battery, no alert lead; the UPS told to switch off after one minute ("S01").
const QByteArray kSettingsShortBattery = "1,0,6,0,3,0,30,1,2,0,\"\",0\r\n";
// COM1; 10 minutes of battery, 3 once low, no alert lead; "S01".
const QByteArray kSettingsLongBattery = "1,10,0,3,0,0,30,1,2,0,\"\",0\r\n";
const QString kCloseQuestionTitle = QStringLiteral("Warning");

// When KESTREL_SHOT_DIR is set, the screen as the user sees it, for a look by eye.
void screenshot(const QString &display, const QString &name)
{
    const QString dir = qEnvironmentVariable("KESTREL_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QProcess import;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    import.setProcessEnvironment(env);
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                            dir + u'/' + name + QStringLiteral(".png")});
    import.waitForFinished(10000);
}

// A desktop session's notification service, standing in on a bus of the test's own; the monitor
// is run on the display with that bus. Only event-loop waits while it is to answer.
struct NotifiedDesktop
{
    PrivateSessionBus bus;
    FakeNotificationService service;
    bool registered = service.registerOn(bus.connect(QStringLiteral("service")));

    void runOn(MonitorHarness &h, const QString &display)
    {
        h.useDisplay(display);
        h.setMonitorEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    }
};

// Waits with the event loop running, so the stand-in notification service answers meanwhile.
bool monitorEnds(MonitorHarness &h, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (h.monitorRunning() && !deadline.hasExpired())
        QTest::qWait(50);
    return !h.monitorRunning();
}

// What a taskbar does to close a window: ask the window manager with _NET_CLOSE_WINDOW.
class Taskbar
{
public:
    explicit Taskbar(const QString &display)
        : m_c(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_clientList = atom("_NET_CLIENT_LIST");
        m_pid = atom("_NET_WM_PID");
        m_close = atom("_NET_CLOSE_WINDOW");
    }
    ~Taskbar() { xcb_disconnect(m_c); }
    Taskbar(const Taskbar &) = delete;
    Taskbar &operator=(const Taskbar &) = delete;

    bool isConnected() const { return xcb_connection_has_error(m_c) == 0; }

    // The managed windows of process `pid`.
    QList<xcb_window_t> windowsOf(qint64 pid)
    {
        QList<xcb_window_t> windows;
        for (const xcb_window_t w : cardinals<xcb_window_t>(m_root, m_clientList, XCB_ATOM_WINDOW))
            if (cardinals<uint32_t>(w, m_pid, XCB_ATOM_CARDINAL).value(0) == pid)
                windows << w;
        return windows;
    }

    void close(xcb_window_t window)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = m_close;
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = 2; // from a pager or taskbar
        xcb_send_event(m_c, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
        // A round trip: the server has taken the request before this connection may close.
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

private:
    xcb_atom_t atom(const char *name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(qstrlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    template <typename T>
    QList<T> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, property, type, 0, 1024),
                                   nullptr),
            &std::free);
        QList<T> values;
        if (!reply || reply->format != 32)
            return values;
        const auto *data = static_cast<const T *>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        for (int i = 0; i < count; ++i)
            values << data[i];
        return values;
    }

    xcb_connection_t *m_c;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_clientList = XCB_ATOM_NONE;
    xcb_atom_t m_pid = XCB_ATOM_NONE;
    xcb_atom_t m_close = XCB_ATOM_NONE;
};

} // namespace

class CloseOnX : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void aCloseBeforeTheShutdownEndsTheRun();
    void aCloseDuringTheShutdownIsRefusedUntilThePowerOff();
    void aCloseDuringACountdownAsksFirst();
    void theCloserSaysWhomItWaitsFor_data();
    void theCloserSaysWhomItWaitsFor();

private:
    // Asks the window manager to close the monitor's windows, once they are managed.
    bool closeMonitor(MonitorHarness &h);

    ManagedDisplay m_desktop;
};

void CloseOnX::initTestCase()
{
    if (!ManagedDisplay::installed())
        SKIP_MISSING_TOOL("Xvfb", "xvfb");
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
}

bool CloseOnX::closeMonitor(MonitorHarness &h)
{
    Taskbar taskbar(m_desktop.display());
    if (!taskbar.isConnected())
        return false;
    QDeadlineTimer deadline(10000);
    QList<xcb_window_t> windows;
    while ((windows = taskbar.windowsOf(h.monitorPid())).isEmpty() && !deadline.hasExpired())
        QThread::msleep(50);
    for (const xcb_window_t w : windows)
        taskbar.close(w);
    return !windows.isEmpty();
}

void CloseOnX::aCloseBeforeTheShutdownEndsTheRun()
{
    MonitorHarness h;
    h.useDisplay(m_desktop.display());
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettingsShortBattery));

    QVERIFY(closeMonitor(h));
    QCOMPARE(h.waitForMonitorEnd(10s), 0);
    QCOMPARE(logTexts(h.readFile(QStringLiteral("System.log"))),
             (QStringList{QStringLiteral("Program start"), QStringLiteral("Program end")}));
    QCOMPARE(h.powerOffCalls(), QStringList());
}

void CloseOnX::aCloseDuringTheShutdownIsRefusedUntilThePowerOff()
{
    MonitorHarness h;
    h.useDisplay(m_desktop.display());
    // The closer takes its time, as one that waits on a "Save changes?" question does.
    QVERIFY(h.installRecordingCloser(4s));
    QVERIFY(h.startConnected(kSettingsShortBattery));

    h.simulatorCommand("mains-fail");
    QTRY_COMPARE_WITH_TIMEOUT(h.closerRuns().size(), 1, 20000);
    QVERIFY(closeMonitor(h));
    QCOMPARE(h.waitForMonitorEnd(1500ms), -1);
    QVERIFY(h.monitorRunning());
    QCOMPARE(h.status().value(QStringLiteral("Label13")),
             QStringLiteral("Saving files and exit windows..."));
    QVERIFY(closeMonitor(h)); // asked again: still refused

    QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 15000);
    QVERIFY(h.monitorRunning());
    QTRY_COMPARE_WITH_TIMEOUT(h.switchOffTimes().size(), 1, 5000);
    QVERIFY(h.closerEnds().value(0) <= h.powerOffTimes().value(0));
    QVERIFY(h.powerOffTimes().value(0) <= h.switchOffTimes().value(0));

    // The power-off is under way: the system's own close now ends the run.
    QVERIFY(closeMonitor(h));
    QCOMPARE(h.waitForMonitorEnd(10s), 0);
    QCOMPARE(logTexts(h.readFile(QStringLiteral("System.log"))),
             (QStringList{QStringLiteral("Program start"), QStringLiteral("AC fail"),
                          QStringLiteral("System shutdown"), QStringLiteral("Program end")}));
    QCOMPARE(h.powerOffCalls().size(), 1);
}

// One click on the close box during a countdown would end the protection: the user is asked,
// Enter keeps it; Yes ends the run, says so at warning, and the outage's notification, which
// promises a shutdown that will no longer come, goes with it.
void CloseOnX::aCloseDuringACountdownAsksFirst()
{
    NotifiedDesktop desktop;
    QVERIFY2(desktop.bus.isValid(), "dbus-daemon did not start");
    QVERIFY(desktop.registered);
    FakeNotificationService &service = desktop.service;
    MonitorHarness h;
    desktop.runOn(h, m_desktop.display());
    QVERIFY(h.installRecordingCloser());
    QVERIFY(h.startConnected(kSettingsLongBattery));
    DesktopUser user(m_desktop.display());

    h.simulatorCommand("mains-fail");
    QTRY_VERIFY_WITH_TIMEOUT(
        h.status().value(QStringLiteral("ShutdownPhase")) == QLatin1String("counting"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        !service.calls.isEmpty() &&
            service.calls.last().body.contains(QStringLiteral("The computer shuts down at ")),
        20000);
    const uint notification = service.calls.last().id;

    // Enter answers the question's default: the run goes on, still counting.
    QVERIFY(closeMonitor(h));
    const quint64 question = user.waitForWindow(h.monitorPid(), kCloseQuestionTitle);
    QVERIFY2(question != 0, "no question (xdotool missing? run tools/setup.sh)");
    screenshot(m_desktop.display(), QStringLiteral("close-question"));
    QVERIFY(user.activate(question) && user.press({QStringLiteral("Return")}));
    QVERIFY(user.waitForWindowGone(h.monitorPid(), kCloseQuestionTitle));
    QTest::qWait(1500);
    QVERIFY(h.monitorRunning());
    QCOMPARE(h.status().value(QStringLiteral("ShutdownPhase")), QStringLiteral("counting"));
    QVERIFY(!h.readFile(QStringLiteral("System.log")).contains("Program end"));
    QVERIFY(service.closed.isEmpty());

    // Asked again and answered Yes: the run ends, and its notification with it.
    QVERIFY(closeMonitor(h));
    const quint64 again = user.waitForWindow(h.monitorPid(), kCloseQuestionTitle);
    QVERIFY(again != 0);
    QVERIFY(user.activate(again) && user.press({QStringLiteral("y")}));
    QVERIFY(monitorEnds(h, 15000));
    QVERIFY(service.closed.contains(notification));
    const QStringList texts = logTexts(h.readFile(QStringLiteral("System.log")));
    QCOMPARE(texts.size(), 4);
    QCOMPARE(texts.mid(0, 2),
             (QStringList{QStringLiteral("Program start"), QStringLiteral("AC fail")}));
    QVERIFY2(texts[2].startsWith(QStringLiteral("A close of the window during a countdown (")),
             qPrintable(texts[2]));
    QCOMPARE(texts[3], QStringLiteral("Program end"));
    QCOMPARE(h.powerOffCalls(), QStringList());
    QVERIFY(h.closerRuns().isEmpty());
}

void CloseOnX::theCloserSaysWhomItWaitsFor_data()
{
    QTest::addColumn<bool>("saves"); // the user answers the editor's question during the wait
    QTest::newRow("the user saves during the wait") << true;
    QTest::newRow("the editor stays open") << false;
}

// The real exit.exe, with an editor that asks before it closes: the notification names it
// while the closer waits, before the power-off; a save then lets the power-off come at once.
// One left open is named at the end and recorded for Close Information.
void CloseOnX::theCloserSaysWhomItWaitsFor()
{
    QFETCH(bool, saves);
    NotifiedDesktop desktop;
    QVERIFY2(desktop.bus.isValid(), "dbus-daemon did not start");
    QVERIFY(desktop.registered);
    FakeNotificationService &service = desktop.service;
    MonitorHarness h;
    desktop.runOn(h, m_desktop.display());
    // The closer as installed, given 6 s rather than the monitor's 40, so a window left open
    // costs the test seconds, not most of a minute.
    QVERIFY(h.installCloser("#!/bin/sh\nKESTREL_CLOSER_WAIT_MS=6000 exec '" +
                            QByteArray(KESTREL_CLOSER_EXE) + "'\n"));

    QProcess editor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_desktop.display());
    editor.setProcessEnvironment(env);
    const QString editorTitle = QStringLiteral("*Untitled 1 - Mousepad");
    editor.start(QStringLiteral(KESTREL_CLOSER_TEST_CLIENT),
                 {QStringLiteral("dku:") + editorTitle, QStringLiteral("du:Terminal")});
    QVERIFY(editor.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(editor.canReadLine() || editor.waitForReadyRead(100), 20000);
    QVERIFY(editor.readLine().startsWith("ready "));

    QVERIFY(h.startConnected(kSettingsShortBattery));
    h.simulatorCommand("mains-fail");
    const QString waiting =
        QStringLiteral("Waiting for: *Untitled 1 - Mousepad (save your work now).");
    QTRY_VERIFY_WITH_TIMEOUT(
        !service.calls.isEmpty() && service.calls.last().body.endsWith(waiting), 30000);
    // Told while saving still helps: before the power-off.
    QCOMPARE(h.powerOffCalls(), QStringList());
    QCOMPARE(service.calls.last().summary, QStringLiteral("Shutting down"));
    screenshot(m_desktop.display(), QStringLiteral("waiting-notification"));

    const QString stillOpen =
        QStringLiteral("Still open, unsaved work may be lost: *Untitled 1 - Mousepad.");
    if (saves) {
        // The document is written and the editor goes: the closer ends without its full wait.
        const qint64 saved = QDateTime::currentMSecsSinceEpoch();
        editor.kill();
        QVERIFY(editor.waitForFinished(10000));
        QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 10000);
        QVERIFY2(h.powerOffTimes().value(0) - saved < 3000,
                 qPrintable(QString::number(h.powerOffTimes().value(0) - saved)));
        QTRY_VERIFY_WITH_TIMEOUT(!service.calls.last().body.contains(u"Waiting for"), 5000);
        QVERIFY(!service.calls.last().body.contains(stillOpen));
        QVERIFY(!h.readFile(QStringLiteral("System.log")).contains("Application still open"));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(h.powerOffCalls().size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(service.calls.last().body.endsWith(stillOpen), 5000);
        QVERIFY(h.readFile(QStringLiteral("System.log"))
                    .contains(" Application still open at shutdown: *Untitled 1 - Mousepad\"\r\n"));
        // Recorded for Close Information, apart from what closed.
        const QByteArray record = h.readFile(QStringLiteral("SaverApp.INI"));
        QVERIFY2(record.contains("OpenNumber=1\r\n") && record.contains("AppNumber=1\r\n") &&
                     record.contains("Title=*Untitled 1 - Mousepad\r\n"),
                 record.constData());
        editor.kill();
        editor.waitForFinished(10000);
    }
    h.signalMonitor(SIGTERM);
    QVERIFY(monitorEnds(h, 15000));
}

QTEST_GUILESS_MAIN(CloseOnX)
#include "test_close_on_x.moc"
