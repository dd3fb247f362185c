/*
 * Drives the power-off client, the session-ending client and the sleep inhibitor over D-Bus
 * against a fake logind, which the tests steer through its fields. init() points
 * DBUS_SYSTEM_BUS_ADDRESS at a path without a socket, so a test that wants a bus sets it up before
 * it makes a client. Requests are answered later, from the event loop: answerOf() runs that loop
 * for the clients with a single answer, while the inhibitor tests poll its state and its signals.
 * Whether a lock is still open is read at the fake's end of it, not only from what the inhibitor
 * says.
 */
#include "platform/DBusLogindClient.h"
#include "platform/DBusSessionEnd.h"
#include "platform/LogindSleepInhibitor.h"
#include "support/FakeLogind.h"
#include "support/PrivateSessionBus.h"

#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Also the source of the "0.3 s" in the expected error text, so the two change together.
constexpr auto kShortLimit = 300ms;

// A socket that takes connections and never says a word: a bus that hangs.
class SilentSocket
{
public:
    // Leaves address() empty when a step fails, so a test checks that first. Nothing calls
    // accept(): the kernel completes connections from the backlog of listen(), and a client
    // connects, then waits for bytes that never come.
    SilentSocket()
    {
        const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("silent")));
        // Zeroed because bind() below is given the whole structure, the unused rest of the path
        // included.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path needs room for its terminating zero, so one exactly as long as the array is
        // turned down too; qstrcpy() below checks no bounds.
        if (!m_dir.isValid() || size_t(path.size()) >= sizeof address.sun_path)
            return;
        qstrcpy(address.sun_path, path.constData());
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 &&
            ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
            ::listen(m_fd, 4) == 0)
            m_address = "unix:path=" + path;
    }
    ~SilentSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    QByteArray address() const { return m_address; }

private:
    // Members are destroyed after the destructor's body, so the directory goes only once the
    // descriptor is closed.
    QTemporaryDir m_dir;
    int m_fd = -1;
    QByteArray m_address;
};

// The one answer a call gets, never during the call: the event loop runs meanwhile.
template <typename Client, typename Answer>
std::optional<Answer> answerOf(QObject &client, void (Client::*answered)(const Answer &),
                               const std::function<void()> &ask)
{
    std::optional<Answer> answer;
    int answers = 0;
    // Client is deduced from the signal alone: &LogindClient::powerOffAnswered makes it
    // LogindClient although the object is a DBusLogindClient. The cast is unchecked, so the object
    // passed must really be a Client.
    QObject::connect(static_cast<Client *>(&client), answered, &client, [&](const Answer &a) {
        answer = a;
        ++answers;
    });
    ask();
    // An answer already here was given inside ask(). That breaks the promise to answer later, so
    // it counts as a failure, like no answer or two.
    if (answer)
        return std::nullopt;
    // Ends as soon as the answer comes; the 15 s only bound a call that gets none.
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 15000))
        return std::nullopt;
    // Keeps the event loop running a little longer, so that a second answer can still arrive and
    // spoil the count.
    QTest::qWait(20);
    return answers == 1 ? answer : std::nullopt;
}

// Processor time of the whole process, all its threads together. Waiting adds next to nothing to
// it, a busy loop about one millisecond per millisecond.
std::chrono::milliseconds processCpuTime()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Added up in nanoseconds, then cut to whole milliseconds: 1 s and 2,900,000 ns give 1002 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
}

} // namespace

// QtTest calls init() before and cleanup() after each test, and does so for each data row, so no
// row inherits the bus address or session id of the one before.
class TestLogindBus : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void powerOffCallsAnswerAsLogindDoes_data();
    void powerOffCallsAnswerAsLogindDoes();
    void aCallThatGetsNoAnswerEndsAtItsLimit_data();
    void aCallThatGetsNoAnswerEndsAtItsLimit();
    void withoutASystemBusEveryCallSaysWhy();
    void theSessionEndsThroughItsOwnSessionOrTheOneTheDesktopNamed_data();
    void theSessionEndsThroughItsOwnSessionOrTheOneTheDesktopNamed();

    void theSleepLockIsHeldUntilReleased();
    void aLockLetGoBeforeItsAnswerIsNotKept();
    void aRefusedSleepLockSaysWhyAndHoldsNothing();
    void prepareForSleepFromLogindReachesTheSignal();
    void theLockIsGivenUpAndTakenAgainFromWithinTheSignal();
    void aBusThatGoesAwayIsReportedOnceAndNotWatchedOn();
    void withoutASystemBusTheInhibitorHoldsNothing();
};

void TestLogindBus::init()
{
    // Whatever a test sets up, the code under test never reaches the machine's own logind.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kestrel-test-no-bus");
    qunsetenv("XDG_SESSION_ID");
}

void TestLogindBus::cleanup()
{
    // Runs after a failed test as well, so one that returned halfway leaves no address behind.
    init();
}

void TestLogindBus::powerOffCallsAnswerAsLogindDoes_data()
{
    QTest::addColumn<bool>("powerOff"); // else CanPowerOff
    QTest::addColumn<FakeLogind::Answer>("answer");
    QTest::addColumn<int>("delayMs"); // before logind answers PowerOff
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text"); // the value, or the error
    QTest::newRow("CanPowerOff yes")
        << false << FakeLogind::Answer::Reply << 0 << true << QStringLiteral("yes");
    // The error is logind's message followed by the D-Bus error name in parentheses.
    QTest::newRow("CanPowerOff refused")
        << false << FakeLogind::Answer::Refuse << 0 << false
        << QStringLiteral("Access denied "
                          "(org.freedesktop.DBus.Error.AccessDenied)");
    QTest::newRow("PowerOff") << true << FakeLogind::Answer::Reply << 0 << true << QString();
    // Slow, within the limit: taken as logind's yes.
    QTest::newRow("PowerOff answered late")
        << true << FakeLogind::Answer::Reply << 200 << true << QString();
    QTest::newRow("PowerOff refused")
        << true << FakeLogind::Answer::Refuse << 0 << false
        << QStringLiteral("Access denied "
                          "(org.freedesktop.DBus.Error.AccessDenied)");
}

void TestLogindBus::powerOffCallsAnswerAsLogindDoes()
{
    QFETCH(bool, powerOff);
    QFETCH(FakeLogind::Answer, answer);
    QFETCH(int, delayMs);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    // Comes before the client, which has to find this bus and not the dead address from init().
    LogindOnItsOwnBus own;
    QVERIFY2(own.isValid(), "dbus-daemon did not start, or the fake did not register");
    own.logind.answer = answer;
    own.logind.powerOffDelay = std::chrono::milliseconds(delayMs);
    own.logind.canPowerOffAnswer = QStringLiteral("yes");

    // The limit has to stay above the longest delay in the table, 200 ms, or that row would end as
    // a timeout.
    DBusLogindClient client(1s);
    const std::optional<LogindClient::Reply> reply =
        powerOff
            ? answerOf(client, &LogindClient::powerOffAnswered, [&] { client.powerOff(false); })
            : answerOf(client, &LogindClient::canPowerOffAnswered, [&] { client.canPowerOff(); });
    QVERIFY(reply);
    QCOMPARE(reply->ok, ok);
    // One column serves both outcomes. A successful PowerOff carries no value, so its rows expect
    // an empty text.
    QCOMPARE(ok ? reply->value : reply->error, text);
    // Never a password prompt: the power-off happens unattended.
    QCOMPARE(own.logind.powerOffs, powerOff ? QList<bool>{false} : QList<bool>{});
}

void TestLogindBus::aCallThatGetsNoAnswerEndsAtItsLimit_data()
{
    QTest::addColumn<bool>("silentBus"); // else logind that never replies
    QTest::newRow("logind never replies") << false;
    QTest::newRow("the bus accepts and never answers") << true;
}

void TestLogindBus::aCallThatGetsNoAnswerEndsAtItsLimit()
{
    QFETCH(bool, silentBus);
    LogindOnItsOwnBus own;
    QVERIFY(own.isValid());
    own.logind.answer = FakeLogind::Answer::Never;
    SilentSocket silent;
    if (silentBus) {
        QVERIFY(!silent.address().isEmpty());
        // Replaces the bus address after `own` is built and before the client is made, so in this
        // row the client talks to the silent socket and the fake is left out.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", silent.address());
    }

    DBusLogindClient client(kShortLimit);
    QElapsedTimer clock;
    clock.start();
    std::chrono::milliseconds asking{};
    const std::optional<LogindClient::Reply> reply =
        answerOf(client, &LogindClient::powerOffAnswered, [&] {
            client.powerOff(false);
            // Read right after powerOff() returns, so it times the call alone and not the wait for
            // the answer.
            asking = std::chrono::milliseconds(clock.elapsed());
        });
    const auto took = std::chrono::milliseconds(clock.elapsed());
    QVERIFY(reply);
    QVERIFY(!reply->ok);
    QCOMPARE(reply->error, QStringLiteral("no answer within 0.3 s"));
    // Asking holds nothing up; the answer comes at the limit.
    QVERIFY2(asking < 100ms, qPrintable(QString::number(asking.count())));
    // Passes from 280 ms up to just under 2300 ms: a coarse timer may fire slightly early, a
    // loaded machine late. The time also holds the 20 ms that answerOf() waits on after the
    // answer.
    QVERIFY2(took >= kShortLimit - 20ms && took < kShortLimit + 2s,
             qPrintable(QString::number(took.count())));
}

void TestLogindBus::withoutASystemBusEveryCallSaysWhy()
{
    DBusLogindClient client;
    // The reason in parentheses comes from the missing socket path that init() sets.
    const QString noBus = QStringLiteral("no system D-Bus (No such file or directory)");
    const std::optional<LogindClient::Reply> check =
        answerOf(client, &LogindClient::canPowerOffAnswered, [&] { client.canPowerOff(); });
    QVERIFY(check);
    QCOMPARE(check->error, noBus);
    const std::optional<LogindClient::Reply> off =
        answerOf(client, &LogindClient::powerOffAnswered, [&] { client.powerOff(false); });
    QVERIFY(off);
    QVERIFY(!off->ok);
    QCOMPARE(off->error, noBus);
    DBusSessionEnd session;
    const std::optional<SessionEnd::Result> end =
        answerOf(session, &SessionEnd::sessionEndAnswered, [&] { session.endSession(); });
    QVERIFY(end);
    QVERIFY(!end->ok);
    // The session client wraps the same bus failure in its own reason. It too answers later, since
    // answerOf() rejects an answer given during the call.
    QCOMPARE(end->error, QStringLiteral("not in a login session (%1)").arg(noBus));
}

void TestLogindBus::theSessionEndsThroughItsOwnSessionOrTheOneTheDesktopNamed_data()
{
    QTest::addColumn<bool>("inSession");
    QTest::addColumn<QByteArray>("xdgSessionId");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("terminated");                 // its own session's Terminate
    QTest::addColumn<QStringList>("terminatedSessions"); // TerminateSession(id)
    QTest::addColumn<QString>("error");
    // XDG_SESSION_ID is set here as well, yet goes unused: a session found for the process comes
    // first.
    QTest::newRow("in its own session")
        << true << QByteArray("7") << true << 1 << QStringList() << QString();
    // No session is found for the process, so the id from the environment is passed to
    // TerminateSession.
    QTest::newRow("outside, the desktop's session")
        << false << QByteArray("7") << true << 0 << QStringList{QStringLiteral("7")} << QString();
    // With neither route left nothing is terminated, and the error reports the failed lookup. The
    // PID can be filled in here because the same process makes the call later.
    QTest::newRow("outside any")
        << false << QByteArray() << false << 0 << QStringList()
        << QStringLiteral("not in a login session (PID %1 does not belong to any known session "
                          "(org.freedesktop.login1.NoSessionForPID))")
               .arg(::getpid());
}

void TestLogindBus::theSessionEndsThroughItsOwnSessionOrTheOneTheDesktopNamed()
{
    QFETCH(bool, inSession);
    QFETCH(QByteArray, xdgSessionId);
    QFETCH(bool, ok);
    QFETCH(int, terminated);
    QFETCH(QStringList, terminatedSessions);
    QFETCH(QString, error);
    LogindOnItsOwnBus own;
    QVERIFY(own.isValid());
    own.logind.inSession = inSession;
    // Left unset, not set to empty, in the row without an id; init() has already removed any
    // inherited value.
    if (!xdgSessionId.isEmpty())
        qputenv("XDG_SESSION_ID", xdgSessionId);

    DBusSessionEnd session;
    const std::optional<SessionEnd::Result> result =
        answerOf(session, &SessionEnd::sessionEndAnswered, [&] { session.endSession(); });
    QVERIFY(result);
    QCOMPARE(result->ok, ok);
    QCOMPARE(result->error, error);
    // The lookup by PID happens exactly once in each row, even where the environment already names
    // a session.
    QCOMPARE(own.logind.askedForPids, QList<uint>{uint(::getpid())});
    QCOMPARE(own.logind.session.terminated.size(), terminated);
    QCOMPARE(own.logind.terminatedSessions, terminatedSessions);
}

void TestLogindBus::theSleepLockIsHeldUntilReleased()
{
    LogindOnItsOwnBus own;
    QVERIFY(own.isValid());
    LogindSleepInhibitor inhibitor;
    QSignalSpy taken(&inhibitor, &LogindSleepInhibitor::lockTaken);
    // True means only that the request went out; held() turns true when the reply has been read.
    QVERIFY2(inhibitor.take(), qPrintable(inhibitor.error()));
    // Asked: the answer comes from the event loop.
    QVERIFY(inhibitor.asked());
    QVERIFY(!inhibitor.held());
    QTRY_VERIFY(inhibitor.held());
    QCOMPARE(taken.size(), 1);
    QVERIFY(!inhibitor.asked());
    QCOMPARE(own.logind.inhibitArguments,
             (QStringList{QStringLiteral("sleep"), QStringLiteral("Kestrel Monitor"),
                          QStringLiteral("Stops polling the UPS before the sleep and reads it "
                                         "again after it"),
                          QStringLiteral("delay")}));
    QVERIFY(own.logind.lockReadEnd >= 0);
    // Our copy is the only one left open once the reply has gone; a second take keeps it.
    QTest::qWait(50);
    QVERIFY(!hungUp(own.logind.lockReadEnd));
    QVERIFY(inhibitor.take());
    QVERIFY(!inhibitor.asked());
    QCOMPARE(own.logind.inhibitArguments.size(), 4);

    // Must close the descriptor and not just forget it: the hang-up at the fake's end is what
    // shows the lock has gone.
    inhibitor.release();
    QVERIFY(!inhibitor.held());
    QTRY_VERIFY(hungUp(own.logind.lockReadEnd));
    // Still one: the second take() found the lock held and announced nothing new.
    QCOMPARE(taken.size(), 1);
}

void TestLogindBus::aLockLetGoBeforeItsAnswerIsNotKept()
{
    LogindOnItsOwnBus own;
    QVERIFY(own.isValid());
    LogindSleepInhibitor inhibitor;
    QSignalSpy taken(&inhibitor, &LogindSleepInhibitor::lockTaken);
    QVERIFY(inhibitor.take());
    // A sleep announced before logind's answer came: the lock it then sends is closed at once.
    inhibitor.release();
    // The request is already on its way, but release() drops the interest in it at once.
    QVERIFY(!inhibitor.asked());
    // Two waits in this order: first the fake has made a lock, then that lock is closed. Before
    // the first one there is no descriptor to ask about.
    QTRY_VERIFY(own.logind.lockReadEnd >= 0);
    QTRY_VERIFY(hungUp(own.logind.lockReadEnd));
    // Time for a late lockTaken to show up before the count is checked.
    QTest::qWait(50);
    QVERIFY(!inhibitor.held());
    QCOMPARE(taken.size(), 0);
}

void TestLogindBus::aRefusedSleepLockSaysWhyAndHoldsNothing()
{
    LogindOnItsOwnBus own;
    QVERIFY(own.isValid());
    own.logind.answer = FakeLogind::Answer::Refuse;
    LogindSleepInhibitor inhibitor;
    QSignalSpy refused(&inhibitor, &LogindSleepInhibitor::lockRefused);
    // A refusal is no failure of take(): the request was sent, and the no arrives later through
    // lockRefused.
    QVERIFY(inhibitor.take());
    QTRY_COMPARE(refused.size(), 1);
    QVERIFY(!inhibitor.held());
    QVERIFY(!inhibitor.asked());
    const QString denied =
        QStringLiteral("Access denied (org.freedesktop.DBus.Error.AccessDenied)");
    QCOMPARE(refused.at(0).at(0).toString(), denied);
    QCOMPARE(inhibitor.error(), denied);

    // A logind that never answers holds nothing up: the call ends at its limit.
    own.logind.answer = FakeLogind::Answer::Never;
    LogindSleepInhibitor waiting(nullptr, kShortLimit);
    QSignalSpy timedOut(&waiting, &LogindSleepInhibitor::lockRefused);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(waiting.take());
    // Times take() alone; a call that blocked until its timeout would need at least the 300 ms.
    QVERIFY(clock.elapsed() < kShortLimit.count());
    QTRY_COMPARE(timedOut.size(), 1);
    QVERIFY(!waiting.held());
    // Unlike the power-off client's "no answer within 0.3 s", this is the D-Bus timeout error
    // itself, in the same form as a refusal.
    QCOMPARE(waiting.error(),
             QStringLiteral("Method call timed out (org.freedesktop.DBus.Error.NoReply)"));
}

void TestLogindBus::prepareForSleepFromLogindReachesTheSignal()
{
    LogindOnItsOwnBus own;
    QVERIFY(own.isValid());
    LogindSleepInhibitor inhibitor;
    QSignalSpy sleeps(&inhibitor, &LogindSleepInhibitor::prepareForSleep);
    // The match goes to the bus before the call: once the lock is here, so is the match.
    QVERIFY(inhibitor.take());
    QTRY_VERIFY(inhibitor.held());

    QVERIFY(own.prepareForSleep(own.connection, true));
    QTRY_COMPARE(sleeps.size(), 1);
    QCOMPARE(sleeps.at(0).at(0).toBool(), true);
    // Anyone else on the bus saying so is not logind.
    QVERIFY(own.prepareForSleep(own.bus.connect(QStringLiteral("impostor")), false));
    QVERIFY(own.prepareForSleep(own.connection, false));
    QTRY_COMPARE(sleeps.size(), 2);
    QCOMPARE(sleeps.at(1).at(0).toBool(), false);
    // Had the impostor's signal got through there would be three: true, false, false. The wait
    // gives a late one time to arrive.
    QTest::qWait(50);
    QCOMPARE(sleeps.size(), 2);

    // A signal that comes in the same read as the lock is dispatched as well.
    inhibitor.release();
    // The fake now sends its waking signal ahead of the lock, which is why the third signal is
    // expected to be false.
    own.logind.wakesBeforeTheLock = true;
    QVERIFY(inhibitor.take());
    QTRY_COMPARE(sleeps.size(), 3);
    QCOMPARE(sleeps.at(2).at(0).toBool(), false);
    QTRY_VERIFY(inhibitor.held());
}

void TestLogindBus::theLockIsGivenUpAndTakenAgainFromWithinTheSignal()
{
    LogindOnItsOwnBus own;
    QVERIFY(own.isValid());
    LogindSleepInhibitor inhibitor;
    // As the service's sleep guard answers: the lock goes before the sleep, and on waking it is
    // taken again while the bus is still dispatching the signal.
    connect(&inhibitor, &LogindSleepInhibitor::prepareForSleep, &inhibitor,
            [&inhibitor](bool goingToSleep) {
                if (goingToSleep)
                    inhibitor.release();
                else
                    inhibitor.take();
            });
    QVERIFY(inhibitor.take());
    QTRY_VERIFY(inhibitor.held());
    const int firstLock = own.logind.lockReadEnd;

    // The second round starts from a lock that was taken inside the signal handler, so it shows
    // that such a lock can be given up and replaced like the first.
    for (int sleep = 0; sleep < 2; ++sleep) {
        const int lock = own.logind.lockReadEnd;
        QVERIFY(own.prepareForSleep(own.connection, true));
        QTRY_VERIFY(hungUp(lock));
        QVERIFY(!inhibitor.held());
        QVERIFY(own.prepareForSleep(own.connection, false));
        QTRY_VERIFY(inhibitor.held());
        // Another descriptor at the fake's end shows that a new lock was handed out, not the old
        // one kept.
        QTRY_VERIFY(own.logind.lockReadEnd != lock);
        QVERIFY2(inhibitor.error().isEmpty(), qPrintable(inhibitor.error()));
    }
    QVERIFY(own.logind.lockReadEnd != firstLock);
    QTest::qWait(50);
    QVERIFY(!hungUp(own.logind.lockReadEnd));
}

void TestLogindBus::aBusThatGoesAwayIsReportedOnceAndNotWatchedOn()
{
    auto own = std::make_unique<LogindOnItsOwnBus>();
    QVERIFY(own->isValid());
    LogindSleepInhibitor inhibitor;
    QSignalSpy lost(&inhibitor, &LogindSleepInhibitor::busLost);
    QVERIFY(inhibitor.take());
    QTRY_VERIFY(inhibitor.held());

    // Only the bus stops. The fake object lives on with its end of the lock, which the checks
    // below still read.
    own->bus.stop();
    QTRY_COMPARE(lost.size(), 1);
    QVERIFY2(lost.at(0).at(0).toString().startsWith(
                 QStringLiteral("the system bus closed the connection")),
             qPrintable(lost.at(0).at(0).toString()));
    // A closed socket stays readable: still watched, it would take the CPU.
    const auto before = processCpuTime();
    // A loop spinning on the closed socket would burn close to 300 ms here, far over the 100 ms
    // allowed.
    QTest::qWait(300);
    const auto spent = processCpuTime() - before;
    QVERIFY2(spent < 100ms, qPrintable(QString::number(spent.count())));
    QCOMPARE(lost.size(), 1);
    // The lock is ours, whatever became of the bus.
    QVERIFY(inhibitor.held());
    QVERIFY(!hungUp(own->logind.lockReadEnd));
    inhibitor.release();
    QTRY_VERIFY(hungUp(own->logind.lockReadEnd));
    // With the connection lost take() fails at once, and the caller learns it from the return
    // value.
    QVERIFY(!inhibitor.take());
}

void TestLogindBus::withoutASystemBusTheInhibitorHoldsNothing()
{
    LogindSleepInhibitor inhibitor;
    QSignalSpy lost(&inhibitor, &LogindSleepInhibitor::busLost);
    // Without a bus nothing can be sent, so this fails directly and not through lockRefused.
    QVERIFY(!inhibitor.take());
    QVERIFY(!inhibitor.held());
    QCOMPARE(inhibitor.error(), QStringLiteral("no system bus (No such file or directory)"));
    QTest::qWait(20);
    // A connection that never came about cannot be lost, so busLost stays silent.
    QCOMPARE(lost.size(), 0);
}

// Provides a QCoreApplication, whose event loop the waits need, without requiring a display.
QTEST_GUILESS_MAIN(TestLogindBus)
#include "test_LogindBus.moc"
