// The real program on a private X server under a window manager, closed as a user closes it:
// the window manager's close (what the close box does) sent from outside, the way a taskbar
// asks. Before a shutdown it ends the run; once the shutdown has begun it is refused until the
// power-off has been asked for.
#include "ManagedDisplay.h"
#include "MonitorHarness.h"
#include "support/NeededTool.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace std::chrono_literals;

namespace {

// COM1; 6 s of battery, no alert lead; the UPS told to switch off after one minute ("S01").
const QByteArray kSettingsShortBattery = "1,0,6,0,3,0,30,1,2,0,\"\",0\r\n";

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

QTEST_GUILESS_MAIN(CloseOnX)
#include "test_close_on_x.moc"
