/*
 * Checks which windows AppCloser asks to close, how it sorts them afterwards and how long it
 * waits, without a real display or real time. The fake display and AppCloser share one clock. A
 * close request notes when the window will go, waiting moves the clock towards that moment, and
 * the next window listing leaves the window out. A timeout of ten seconds therefore passes at once
 * and waiting times can be compared to the millisecond. The clock must exist before the display,
 * and windows are added before run() is called.
 */
#include "closer/AppCloser.h"

#include "support/FakeClock.h"

#include <QMap>
#include <QTest>

// Registers the type with Qt's meta-type system, for the test tables whose columns hold lists of
// windows.
Q_DECLARE_METATYPE(TopLevelWindow)

namespace {

// Windows with this process id count as the monitor's own. It must differ from the default pid in
// window(), or ordinary test windows would be skipped.
constexpr qint64 kOwner = 4242;
constexpr std::chrono::milliseconds kTimeout{10000};
using How = WindowSystem::CloseRequest;

// The defaults describe an ordinary application window that can be asked to close, so a row spells
// out only what makes its window different.
TopLevelWindow window(quint32 id, bool acceptsDelete = true, qint64 pid = 17,
                      TopLevelWindow::Kind kind = TopLevelWindow::Kind::Normal,
                      bool transient = false)
{
    TopLevelWindow w;
    w.id = id;
    w.pid = pid;
    w.title = QStringLiteral("Window %1").arg(id);
    w.className = QStringLiteral("app");
    w.kind = kind;
    w.transient = transient;
    w.acceptsDelete = acceptsDelete;
    return w;
}

// A display whose windows go away a set time after they are asked to close (never, for a
// negative delay). Waiting moves the clock to the next change or by the limit.
class FakeDisplay final : public WindowSystem
{
public:
    // Keeps a reference to the clock, which must outlive the display.
    FakeDisplay(FakeClock &clock, bool manager) : m_clock(clock), m_manager(manager) {}

    void add(const TopLevelWindow &w, int closesAfterMs = 0)
    {
        m_windows.append(w);
        m_delay.insert(w.id, closesAfterMs);
    }

    QList<TopLevelWindow> topLevelWindows() override
    {
        QList<TopLevelWindow> open;
        for (const TopLevelWindow &w : m_windows) {
            // A window without an entry was not asked yet or never closes. One whose time equals
            // the present is already gone, so a delay of 0 takes effect without any wait.
            if (!m_goneAt.contains(w.id) || m_goneAt[w.id] > m_clock.now())
                open.append(w);
        }
        return open;
    }
    bool managerCloses() const override { return m_manager; }
    void requestClose(const TopLevelWindow &w, CloseRequest how) override
    {
        // Requests are kept in the order they arrive, as "1:delete" or "2:manager", so comparing
        // the list checks the order and the way of asking as well.
        m_requests.append(QStringLiteral("%1:%2").arg(w.id).arg(
            how == How::ViaManager ? QStringLiteral("manager") : QStringLiteral("delete")));
        // With a negative delay no time is noted, and the window stays listed however far the
        // clock moves.
        if (m_delay.value(w.id) >= 0)
            m_goneAt.insert(w.id, m_clock.now().addMSecs(m_delay.value(w.id)));
    }
    void waitForChange(std::chrono::milliseconds limit) override
    {
        // Stops at the earliest closing still ahead, or at the limit. With windows going after 100
        // ms and 200 ms and a limit of 10000 ms, the first wait ends at 100 ms. Closings already
        // past are skipped, or the clock would be set back.
        QDateTime next = m_clock.now().addMSecs(limit.count());
        for (const QDateTime &t : m_goneAt) {
            if (t > m_clock.now() && t < next)
                next = t;
        }
        m_clock.set(next);
    }

    QStringList requests() const { return m_requests; }

private:
    FakeClock &m_clock;
    bool m_manager;
    QList<TopLevelWindow> m_windows;
    QMap<quint32, int> m_delay;
    QMap<quint32, QDateTime> m_goneAt;
    QStringList m_requests;
};

QList<quint32> ids(const QList<TopLevelWindow> &windows)
{
    QList<quint32> list;
    for (const TopLevelWindow &w : windows)
        list.append(w.id);
    return list;
}

// Five seconds before midnight, so the full timeout ends at 00:00:05 the next day. A duration
// worked out from the time of day alone would come out wrong.
const QDateTime kStart(QDate(2024, 3, 1), QTime(23, 59, 55));

} // namespace

class TestAppCloser : public QObject
{
    Q_OBJECT

private slots:
    void asksOnlyApplicationWindows_data()
    {
        QTest::addColumn<QList<TopLevelWindow>>("windows");
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QList<quint32>>("leftAlone");

        using Kind = TopLevelWindow::Kind;
        // Without a manager the only way to ask is WM_DELETE_WINDOW. Window 2 does not accept it,
        // so it gets no request and is reported as left alone.
        QTest::newRow("no window manager: WM_DELETE_WINDOW or nothing")
            << QList{window(1, true), window(2, false), window(3, true)} << false
            << QStringList{QStringLiteral("1:delete"), QStringLiteral("3:delete")}
            << QList<quint32>{2};
        QTest::newRow("window manager closes windows without the protocol too")
            << QList{window(1, true), window(2, false)} << true
            << QStringList{QStringLiteral("1:manager"), QStringLiteral("2:manager")}
            << QList<quint32>{};
        // Window 3 belongs to the monitor and lacks the protocol too, yet it is not reported as
        // left alone: the owner's windows drop out before that sorting.
        QTest::newRow("the monitor's windows stay open")
            << QList{window(1, true, kOwner), window(2, true, 99), window(3, false, kOwner)}
            << false << QStringList{QStringLiteral("2:delete")} << QList<quint32>{};
        QTest::newRow("a window without a pid is not the monitor's")
            << QList{window(1, true, -1)} << true << QStringList{QStringLiteral("1:manager")}
            << QList<quint32>{};
        // Window 3 is of the normal kind and is ruled out by its transient flag alone. None of the
        // three excluded windows appears as left alone.
        QTest::newRow("desktop, panel and dialogs are not applications")
            << QList{window(1, true, 17, Kind::Desktop), window(2, true, 17, Kind::Dock),
                     window(3, true, 17, Kind::Normal, true), window(4, true)}
            << true << QStringList{QStringLiteral("4:manager")} << QList<quint32>{};
    }

    void asksOnlyApplicationWindows()
    {
        QFETCH(QList<TopLevelWindow>, windows);
        QFETCH(bool, manager);
        QFETCH(QStringList, requests);
        QFETCH(QList<quint32>, leftAlone);

        FakeClock clock(kStart);
        FakeDisplay display(clock, manager);
        for (const TopLevelWindow &w : windows)
            display.add(w);
        const AppCloser::Outcome outcome = AppCloser(display, clock, kOwner).run(kTimeout);

        QCOMPARE(display.requests(), requests);
        QCOMPARE(ids(outcome.leftAlone), leftAlone);
        // The windows were added with no delay, so each one asked is gone at once and the two
        // counts must agree.
        QCOMPARE(outcome.closed.size(), requests.size());
    }

    void waitsUntilGoneOrTimedOut_data()
    {
        QTest::addColumn<QList<int>>("closeDelaysMs"); // window i + 1; negative: never
        QTest::addColumn<QList<quint32>>("closed");
        QTest::addColumn<QList<quint32>>("stillOpen");
        QTest::addColumn<int>("waitedMs");

        QTest::newRow("all close at once")
            << QList{0, 0} << QList<quint32>{1, 2} << QList<quint32>{} << 0;
        QTest::newRow("ends when the slowest has closed")
            << QList{0, 3250} << QList<quint32>{1, 2} << QList<quint32>{} << 3250;
        QTest::newRow("one never closes: wait the full time")
            << QList{-1, 200} << QList<quint32>{2} << QList<quint32>{1} << 10000;
        // The clock stops at 10000 ms, 50 ms before the window would go, so it is still listed at
        // the last look.
        QTest::newRow("closing just after the time is up counts as open")
            << QList{10050} << QList<quint32>{} << QList<quint32>{1} << 10000;
    }

    void waitsUntilGoneOrTimedOut()
    {
        QFETCH(QList<int>, closeDelaysMs);
        QFETCH(QList<quint32>, closed);
        QFETCH(QList<quint32>, stillOpen);
        QFETCH(int, waitedMs);

        FakeClock clock(kStart);
        FakeDisplay display(clock, false);
        for (int i = 0; i < closeDelaysMs.size(); ++i)
            display.add(window(static_cast<quint32>(i + 1)), closeDelaysMs[i]);
        const AppCloser::Outcome outcome = AppCloser(display, clock, kOwner).run(kTimeout);

        QCOMPARE(ids(outcome.closed), closed);
        QCOMPARE(ids(outcome.stillOpen), stillOpen);
        QCOMPARE(outcome.waited.count(), waitedMs);
        // Compares the real movement of the clock too, so a wrongly reported waiting time cannot
        // hide a wait that was too long or too short.
        QCOMPARE(kStart.msecsTo(clock.now()), qint64(waitedMs));
    }

    // Whose answer the wait hangs on is told at once, and again as each one closes.
    void reportsTheWindowsItWaitsFor_data()
    {
        QTest::addColumn<QList<int>>("closeDelaysMs"); // window i + 1; negative: never
        QTest::addColumn<QList<QList<quint32>>>("reports");
        // The closing at 300 ms brings the second report. Running into the timeout afterwards
        // brings no third one.
        QTest::newRow("one keeps asking, one closes later")
            << QList{-1, 300} << QList<QList<quint32>>{{1, 2}, {1}};
        QTest::newRow("all close: the last report is empty")
            << QList{100, 200} << QList<QList<quint32>>{{1, 2}, {2}, {}};
        // The window is gone the moment it is asked, but the first report still names it and an
        // empty one follows.
        QTest::newRow("gone at once") << QList{0} << QList<QList<quint32>>{{1}, {}};
    }

    void reportsTheWindowsItWaitsFor()
    {
        QFETCH(QList<int>, closeDelaysMs);
        QFETCH(QList<QList<quint32>>, reports);
        FakeClock clock(kStart);
        FakeDisplay display(clock, false);
        for (int i = 0; i < closeDelaysMs.size(); ++i)
            display.add(window(static_cast<quint32>(i + 1)), closeDelaysMs[i]);
        QList<QList<quint32>> told;
        QList<qint64> toldAtMs;
        // The time is read inside the callback, so it shows when each report was made and not when
        // run() returned.
        AppCloser(display, clock, kOwner).run(kTimeout, [&](const QList<TopLevelWindow> &waiting) {
            told.append(ids(waiting));
            toldAtMs.append(kStart.msecsTo(clock.now()));
        });
        QCOMPARE(told, reports);
        // The first as soon as the windows were asked, before any wait.
        QCOMPARE(toldAtMs.value(0, -1), 0);
    }

    // One window cannot be asked and the other is the monitor's, so there is nothing to wait for
    // and the clock must not move. Only the first counts as left alone.
    void nothingToAskMeansNoWait()
    {
        FakeClock clock(kStart);
        FakeDisplay display(clock, false);
        display.add(window(1, false));
        display.add(window(2, true, kOwner));
        const AppCloser::Outcome outcome = AppCloser(display, clock, kOwner).run(kTimeout);

        QVERIFY(outcome.asked.isEmpty());
        QCOMPARE(ids(outcome.leftAlone), QList<quint32>{1});
        QCOMPARE(clock.now(), kStart);
    }
};

// Runs with a core application only, so the tests need no display.
QTEST_GUILESS_MAIN(TestAppCloser)
#include "test_appcloser.moc"
