// The NUT source against a scripted server: what counts as a missed poll, when it connects
// again, and what it answers for the information while the data is stale. Against a hostile
// one: what it holds, and what it writes to the log.
#include "upslink/NutSource.h"

#include "common/ProgramFolder.h"
#include "support/FakeClock.h"
#include "support/TempProgramFolder.h"

#include <QFile>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <optional>

namespace {

// Answers each request line with what `answer` says; "" leaves it unanswered.
class ScriptedServer : public QObject
{
public:
    std::function<QByteArray(const QByteArray &)> answer;
    int connections = 0;
    QList<QByteArray> requests;

    ScriptedServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++connections;
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    while (s->canReadLine()) {
                        const QByteArray line = s->readLine().trimmed();
                        requests << line;
                        s->write(answer(line));
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

// A server that logs anyone in and lists `list` (or answers it with `listAnswer`).
QByteArray upsd(const QByteArray &line, const QByteArray &listAnswer)
{
    if (line.startsWith("STARTTLS"))
        return "ERR FEATURE-NOT-CONFIGURED\n";
    if (line.startsWith("USERNAME") || line.startsWith("PASSWORD") || line.startsWith("LOGIN"))
        return "OK\n";
    if (line.startsWith("LIST VAR"))
        return listAnswer;
    if (line.startsWith("INSTCMD ups test.battery.stop"))
        return "ERR ACCESS-DENIED\n";
    if (line.startsWith("INSTCMD"))
        return "OK\n";
    return "ERR UNKNOWN-COMMAND\n";
}

using Kind = UpsCommand::Kind;
const UpsCommand kPoll = UpsCommand::of(Kind::StatusQuery);
const UpsCommand kInformation = UpsCommand::of(Kind::InformationQuery);
const UpsCommand kQuickTest = UpsCommand::of(Kind::QuickTest);

const QByteArray kList = "BEGIN LIST VAR ups\n"
                         "VAR ups ups.status \"OB LB\"\n"
                         "VAR ups input.voltage \"0.0\"\n"
                         "VAR ups device.model \"Model \\\"X\\\" \\\\1\"\n"
                         "END LIST VAR ups\n";

const QDateTime kStart(QDate(2024, 3, 1), QTime(12, 0));

// A field of /proc/self/status, in KiB.
qint64 memoryKib(const char *field)
{
    const QByteArray status = readFileBytes(QStringLiteral("/proc/self/status"));
    const QByteArray key = QByteArray(field) + ':';
    const qsizetype at = status.indexOf(key);
    if (at < 0)
        return -1;
    const qsizetype end = status.indexOf('\n', at);
    return status.mid(at + key.size(), end - at - key.size())
        .trimmed()
        .split(' ')
        .value(0)
        .toLongLong();
}

// Starts VmHWM, the resident peak, again from what is resident now.
bool resetMemoryPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Runs the event loop until `done`, without the sleeps of QTest::qWaitFor: the flapping cases
// wait for a hundred polls.
bool spinUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The NUT source's lines in System.log, with their times.
QList<QPair<QDateTime, QString>> nutLines(const QString &log)
{
    static const QRegularExpression line(
        QStringLiteral("(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) (NUT [^\"]*)\""));
    QList<QPair<QDateTime, QString>> lines;
    for (auto m = line.globalMatch(QString::fromUtf8(readFileBytes(log))); m.hasNext();) {
        const QRegularExpressionMatch one = m.next();
        lines.append({QDateTime::fromString(one.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                      one.captured(2)});
    }
    return lines;
}

// A server that logs anyone in, answers `request` with an attack and every other request as
// upsd does. The attack is `head`, then `body` with its %1 numbered, `count` times (0: without
// end, up to Cap bytes), then `tail`. It writes as the client reads, so what it holds itself
// stays small: the memory the test measures is the source's. It listens on TCP, and on a local
// socket for the source that follows a service.
class HostileServer : public QObject
{
public:
    struct Attack
    {
        QByteArray request;
        QByteArray head;
        QByteArray body;
        qint64 count = WithoutEnd;
        QByteArray tail;
    };
    static constexpr qint64 Cap = 64 << 20;
    static constexpr qint64 WithoutEnd = 0;

    Attack attack;
    int connections = 0;
    int closedByClient = 0;
    qint64 sent = 0; // of the attack on the last connection

    HostileServer()
    {
        m_tcp.listen(QHostAddress::LocalHost, 0);
        connect(&m_tcp, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_tcp.nextPendingConnection())
                serve(s);
        });
        m_local.listen(m_dir.filePath(QStringLiteral("ups.sock")));
        connect(&m_local, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *s = m_local.nextPendingConnection())
                serve(s);
        });
    }
    quint16 port() const { return m_tcp.serverPort(); }
    QString socketPath() const { return m_local.fullServerName(); }

private:
    template <class Socket> void serve(Socket *s)
    {
        ++connections;
        sent = 0;
        auto streamed = std::make_shared<qint64>(-1); // body lines so far; -1: not begun
        const auto feed = [this, s, streamed] {
            while (*streamed >= 0 && s->bytesToWrite() < 64 * 1024 && sent < Cap) {
                QByteArray chunk;
                if (*streamed == 0)
                    chunk = attack.head;
                while (chunk.size() < 16 * 1024 &&
                       (attack.count == WithoutEnd || *streamed < attack.count))
                    chunk +=
                        QByteArray(attack.body).replace("%1", QByteArray::number((*streamed)++));
                if (attack.count != WithoutEnd && *streamed >= attack.count) {
                    chunk += attack.tail;
                    *streamed = -2; // all of it gone
                }
                sent += s->write(chunk);
            }
        };
        connect(s, &Socket::bytesWritten, s, feed);
        connect(s, &Socket::disconnected, this, [this] { ++closedByClient; });
        connect(s, &Socket::readyRead, s, [this, s, streamed, feed] {
            while (s->canReadLine()) {
                const QByteArray line = s->readLine().trimmed();
                if (line.startsWith(attack.request) && *streamed == -1) {
                    *streamed = 0;
                    feed();
                } else if (line.startsWith("LIST")) {
                    s->write(kList);
                } else {
                    s->write(upsd(line, kList));
                }
            }
        });
    }

    QTemporaryDir m_dir;
    QTcpServer m_tcp;
    QLocalServer m_local;
};

UpsSourceConfig configFor(quint16 port)
{
    UpsSourceConfig c;
    c.upsName = QStringLiteral("ups");
    c.host = QStringLiteral("127.0.0.1");
    c.port = port;
    c.user = QStringLiteral("me");
    c.password = QStringLiteral("secret");
    return c;
}

// The scripted server and a source following it, with what it signals.
struct Fixture
{
    Fixture()
    {
        server.answer = [this](const QByteArray &line) { return upsd(line, list); };
        source.setLogging(false);
    }

    ScriptedServer server;
    QByteArray list = kList; // the answer to LIST VAR; empty: none
    NutSource source{configFor(server.port())};
    QSignalSpy readings{&source, &NutSource::readingArrived};
    QSignalSpy loggedIn{&source, &NutSource::loginAnswered};
};

} // namespace

Q_DECLARE_METATYPE(std::optional<UpsCommand>)
Q_DECLARE_METATYPE(HostileServer::Attack)

class TestNutSource : public QObject
{
    Q_OBJECT
private slots:
    void aListIsOneReading();
    void noAnswerByTheNextPollConnectsAgain();
    void staleDataGivesNoReadingAndNoInformation();
    void eachCommandAsTheServerHearsIt_data();
    void eachCommandAsTheServerHearsIt();
    void commandsAndRefusals();
    void onlyTheSwitchOffIsLeftToThePrimary_data();
    void onlyTheSwitchOffIsLeftToThePrimary();
    void aServerThatIsNotThereIsTriedAtEachPoll();
    void aTroubleIsLoggedOnceAndSoIsItsEnd();
    void aHostileAnswerCostsABoundedAmount_data();
    void aHostileAnswerCostsABoundedAmount();
    void aFlappingServerIsLoggedAtMostOnceAMinute();
    void eachChangeInWhatFailsIsLogged();
};

void TestNutSource::aListIsOneReading()
{
    Fixture f;
    f.source.setPortOpen(true);
    QTRY_COMPARE(f.loggedIn.size(), 1);
    QCOMPARE(f.server.requests.mid(1),
             (QList<QByteArray>{"USERNAME \"me\"", "PASSWORD \"secret\"", "LOGIN ups"}));
    QVERIFY(f.source.send(kPoll));
    QTRY_COMPARE(f.readings.size(), 1);
    const UpsReading r = f.readings[0][0].value<UpsReading>();
    QVERIFY(r.status.mainsFailed && r.status.batteryLow);
    QCOMPARE(r.value(UpsReading::InputVoltage), std::optional<float>(0.0f));
    QVERIFY(f.source.send(kInformation));
    QTRY_COMPARE(f.readings.size(), 2);
    QCOMPARE(f.readings[1][0].value<UpsReading>().information.model,
             QStringLiteral("Model \"X\" \\1"));
}

void TestNutSource::noAnswerByTheNextPollConnectsAgain()
{
    Fixture f;
    f.list = QByteArray();
    f.source.setPortOpen(true);
    QTRY_COMPARE(f.loggedIn.size(), 1);
    QVERIFY(f.source.send(kPoll));
    QTRY_VERIFY(f.server.requests.contains("LIST VAR ups"));
    QCOMPARE(f.server.connections, 1);
    // The next poll finds the list unanswered: a missed poll, and a fresh connection, on which
    // the server answers again.
    f.list = kList;
    QVERIFY(f.source.send(kPoll));
    QTRY_COMPARE(f.server.connections, 2);
    // The poll is owed: listed as soon as the login is through.
    QTRY_COMPARE(f.readings.size(), 1);
    QCOMPARE(f.loggedIn.size(), 2);
}

void TestNutSource::staleDataGivesNoReadingAndNoInformation()
{
    Fixture f;
    f.source.setPortOpen(true);
    QVERIFY(f.source.send(kPoll));
    QTRY_COMPARE(f.readings.size(), 1);

    f.list = "ERR DATA-STALE\n";
    QVERIFY(f.source.send(kPoll));
    QTRY_COMPARE(f.server.requests.count("LIST VAR ups"), 2);
    QTest::qWait(50);
    QCOMPARE(f.readings.size(), 1);
    // A UPS that does not answer leaves the information unknown: no answer to MD.
    QVERIFY(!f.source.send(kInformation));
    QVERIFY(f.source.loggedIn());
    QCOMPARE(f.server.connections, 1);
}

void TestNutSource::eachCommandAsTheServerHearsIt_data()
{
    QTest::addColumn<UpsCommand>("command");
    QTest::addColumn<QByteArray>("request"); // empty: the server hears nothing
    QTest::newRow("status query") << kPoll << QByteArray("LIST VAR ups");
    QTest::newRow("quick test") << kQuickTest << QByteArray("INSTCMD ups test.battery.start.quick");
    QTest::newRow("deep test") << UpsCommand::of(Kind::DeepTest)
                               << QByteArray("INSTCMD ups test.battery.start.deep");
    QTest::newRow("cancel test") << UpsCommand::of(Kind::CancelTest)
                                 << QByteArray("INSTCMD ups test.battery.stop");
    QTest::newRow("beeper") << UpsCommand::of(Kind::BeeperToggle)
                            << QByteArray("INSTCMD ups beeper.toggle");
    QTest::newRow("cancel switch-off")
        << UpsCommand::of(Kind::CancelSwitchOff) << QByteArray("INSTCMD ups shutdown.stop");
    // The switch-off is the NUT primary's: never sent to the server.
    QTest::newRow("switch off in half a minute") << UpsCommand::switchOff(0) << QByteArray();
    QTest::newRow("switch off in five minutes") << UpsCommand::switchOff(5) << QByteArray();
}

void TestNutSource::eachCommandAsTheServerHearsIt()
{
    QFETCH(UpsCommand, command);
    QFETCH(QByteArray, request);
    TempProgramFolder folder; // a switch-off is logged
    Fixture f;
    f.source.setPortOpen(true);
    QTRY_COMPARE(f.loggedIn.size(), 1);
    const qsizetype before = f.server.requests.size();

    QVERIFY(f.source.send(command));
    if (request.isEmpty()) {
        QTest::qWait(50);
        QCOMPARE(f.server.requests.mid(before), QList<QByteArray>());
    } else {
        QTRY_COMPARE(f.server.requests.mid(before), QList<QByteArray>{request});
    }
}

void TestNutSource::commandsAndRefusals()
{
    TempProgramFolder folder; // the refusal is logged
    Fixture f;
    // Not connected yet: dropped, as on a closed port.
    QVERIFY(!f.source.send(kQuickTest));
    f.source.setPortOpen(true);
    QTRY_COMPARE(f.loggedIn.size(), 1);
    // The server's refusal is its own answer: the command went out.
    QVERIFY(f.source.send(UpsCommand::of(Kind::CancelTest)));
    QTRY_COMPARE(f.server.requests.count("INSTCMD ups test.battery.stop"), 1);
}

void TestNutSource::onlyTheSwitchOffIsLeftToThePrimary_data()
{
    using Sent = std::optional<UpsCommand>; // none: `bytes` are written on the line instead
    QTest::addColumn<Sent>("command");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("leftToThePrimary");
    QTest::newRow("status query") << Sent(kPoll) << QByteArray() << false;
    QTest::newRow("information query") << Sent(kInformation) << QByteArray() << false;
    QTest::newRow("quick test") << Sent(kQuickTest) << QByteArray() << false;
    QTest::newRow("deep test") << Sent(UpsCommand::of(Kind::DeepTest)) << QByteArray() << false;
    QTest::newRow("cancel test") << Sent(UpsCommand::of(Kind::CancelTest)) << QByteArray() << false;
    QTest::newRow("beeper") << Sent(UpsCommand::of(Kind::BeeperToggle)) << QByteArray() << false;
    QTest::newRow("cancel switch-off")
        << Sent(UpsCommand::of(Kind::CancelSwitchOff)) << QByteArray() << false;
    QTest::newRow("switch off") << Sent(UpsCommand::switchOff(5)) << QByteArray() << true;
    // Bytes were once read back as commands, and any text starting with "S" counted as a
    // switch-off gone out. A connection takes no bytes now.
    QTest::newRow("a switch-off's text as bytes") << Sent() << QByteArray("S05\r") << false;
    QTest::newRow("other text starting with S") << Sent() << QByteArray("SELFTEST\r") << false;
}

void TestNutSource::onlyTheSwitchOffIsLeftToThePrimary()
{
    QFETCH(std::optional<UpsCommand>, command);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, leftToThePrimary);
    TempProgramFolder folder;
    Fixture f;
    f.source.setPortOpen(true);
    QVERIFY(f.source.send(kPoll));
    QTRY_COMPARE(f.readings.size(), 1);
    const qsizetype before = f.server.requests.size();

    // Twice: the switch-off is noted once.
    for (int i = 0; i < 2; ++i) {
        if (command)
            f.source.send(*command);
        else
            QVERIFY(!f.source.Output(bytes));
    }
    QTest::qWait(50);
    QCOMPARE(readFileBytes(folder.filePath(QStringLiteral("System.log")))
                 .count("UPS switch-off left to the NUT primary"),
             leftToThePrimary ? 1 : 0);
    if (!command)
        QCOMPARE(f.server.requests.mid(before), QList<QByteArray>());
}

void TestNutSource::aServerThatIsNotThereIsTriedAtEachPoll()
{
    quint16 port = 0;
    {
        QTcpServer gone;
        gone.listen(QHostAddress::LocalHost, 0);
        port = gone.serverPort();
    }
    NutSource source(configFor(port));
    source.setLogging(false);
    QSignalSpy answers(&source, &NutSource::loginAnswered);
    QSignalSpy readings(&source, &NutSource::readingArrived);
    source.setPortOpen(true);
    QTRY_COMPARE(answers.size(), 1);
    QCOMPARE(answers[0][0].toBool(), false);
    QVERIFY2(answers[0][1].toString().contains(QLatin1String("refused")),
             qPrintable(answers[0][1].toString()));
    for (int poll = 2; poll <= 3; ++poll) {
        QVERIFY(source.send(kPoll));
        QTRY_COMPARE(answers.size(), poll);
    }
    QCOMPARE(readings.size(), 0);
    QVERIFY(!source.send(kQuickTest));
}

void TestNutSource::aTroubleIsLoggedOnceAndSoIsItsEnd()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    setProgramFolder(folder.path());
    FakeClock clock(kStart);
    Fixture f;
    f.source.setLogging(true);
    bool refuse = true;
    f.server.answer = [&](const QByteArray &line) -> QByteArray {
        if (refuse && line.startsWith("PASSWORD"))
            return "ERR INVALID-PASSWORD\n";
        return upsd(line, f.list);
    };
    const auto logged = [&] {
        QFile log(folder.filePath(QStringLiteral("System.log")));
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    };
    const QByteArray address = QByteArray("ups@127.0.0.1:") + QByteArray::number(f.server.port());

    f.source.setPortOpen(true);
    for (int poll = 1; poll <= 3; ++poll) {
        QTRY_COMPARE(f.loggedIn.size(), poll);
        QCOMPARE(f.loggedIn.last()[0].toBool(), false);
        QVERIFY(f.source.send(kPoll));
    }
    QCOMPARE(logged().count("NUT login to " + address + " as me refused: INVALID-PASSWORD"), 1);

    clock.advanceSeconds(int(ChangeNotice::Quiet.count())); // not a flapping server
    refuse = false;                                         // the password put right on the server
    QTRY_VERIFY(!f.loggedIn.isEmpty() && f.loggedIn.last()[0].toBool());
    QTRY_VERIFY(!f.readings.isEmpty());
    QVERIFY(f.source.send(kPoll));
    QTRY_COMPARE(f.readings.size(), 2);
    QCOMPARE(logged().count("NUT server " + address + " answers again: logged in as me"), 1);
    QCOMPARE(logged().count("refused"), 1);
    setProgramFolder(QString());
}

void TestNutSource::aHostileAnswerCostsABoundedAmount_data()
{
    using Attack = HostileServer::Attack;
    constexpr qint64 Endless = HostileServer::WithoutEnd;
    QTest::addColumn<Attack>("attack");
    QTest::addColumn<bool>("local");     // the source follows a service on its local socket
    QTest::addColumn<QString>("logged"); // empty: the list is read, nothing dropped
    const QByteArray begin = "BEGIN LIST VAR ups\n";
    const QByteArray end = "END LIST VAR ups\n";
    const QByteArray variable = "VAR ups v.%1 \"" + QByteArray(40, 'x') + "\"\n";
    const QByteArray kibVariable = "VAR ups v.%1 \"" + QByteArray(1000, 'x') + "\"\n";
    const QByteArray line(16 * 1024, 'A');
    const QString tooMany = QStringLiteral("sends a list of more than 1000 variables or 256 KiB");
    const QString tooLong = QStringLiteral("sends a line longer than 64 KiB");

    QTest::newRow("a list without end")
        << Attack{"LIST VAR", begin, variable, Endless, {}} << false << tooMany;
    QTest::newRow("a list of lines that are no variables")
        << Attack{"LIST VAR", begin, "%1 is no variable\n", Endless, {}} << false << tooMany;
    QTest::newRow("1000 variables")
        << Attack{"LIST VAR", begin, variable, 1000, end} << false << QString();
    QTest::newRow("1001 variables")
        << Attack{"LIST VAR", begin, variable, 1001, end} << false << tooMany;
    QTest::newRow("250 KiB in 250 variables")
        << Attack{"LIST VAR", begin, kibVariable, 250, end} << false << QString();
    QTest::newRow("300 KiB in 300 variables")
        << Attack{"LIST VAR", begin, kibVariable, 300, end} << false << tooMany;
    QTest::newRow("a line without end")
        << Attack{"LIST VAR", begin, line, Endless, {}} << false << tooLong;
    const QByteArray longest =
        "VAR ups v.%1 \"" + QByteArray(NutSource::MaxLineLength - 14, 'x') + "\"\n";
    QTest::newRow("a variable of 64 KiB")
        << Attack{"LIST VAR", begin, longest, 1, end} << false << QString();
    QTest::newRow("a variable of 64 KiB and a byte")
        << Attack{"LIST VAR", begin, "VAR ups v.%1 \"x" + longest.mid(14), 1, end} << false
        << tooLong;
    QTest::newRow("a 10 MB line") << Attack{"LIST VAR", begin, line, 640, "\n"} << false << tooLong;
    QTest::newRow("a settings list without end") << Attack{"LIST SETTING",
                                                           "BEGIN LIST SETTING ups\n",
                                                           "SETTING ups s.%1 \"1\"\n",
                                                           Endless,
                                                           {}}
                                                 << true << tooMany;
}

void TestNutSource::aHostileAnswerCostsABoundedAmount()
{
    QFETCH(HostileServer::Attack, attack);
    QFETCH(bool, local);
    QFETCH(QString, logged);
    TempProgramFolder folder;
    FakeClock clock(kStart);
    HostileServer server;
    server.attack = attack;
    UpsSourceConfig config = configFor(server.port());
    if (local)
        config.localSocket = server.socketPath();
    NutSource source(config);
    QSignalSpy readings(&source, &NutSource::readingArrived);
    const bool peakKnown = resetMemoryPeak();
    const qint64 before = memoryKib("VmRSS");

    source.setPortOpen(true);
    QVERIFY(source.send(kPoll));
    QTRY_VERIFY_WITH_TIMEOUT(server.closedByClient > 0 || !readings.isEmpty() ||
                                 server.sent >= HostileServer::Cap,
                             20000);
    // Without the peak, what is still held: a list kept growing is still there.
    const qint64 grownKib = memoryKib(peakKnown ? "VmHWM" : "VmRSS") - before;
    const auto lines = nutLines(folder.filePath(QStringLiteral("System.log")));
    if (logged.isEmpty()) {
        QCOMPARE(readings.size(), 1);
        QCOMPARE(server.closedByClient, 0);
        QCOMPARE(lines.size(), 0);
        return;
    }
    QVERIFY2(server.closedByClient == 1,
             qPrintable(QStringLiteral("%1 MiB sent, not dropped").arg(server.sent >> 20)));
    QCOMPARE(readings.size(), 0);
    // The bounds themselves, a socket's read-ahead and the line begun: well under a few MiB.
    QVERIFY2(grownKib < 4096, qPrintable(QStringLiteral("grew by %1 KiB").arg(grownKib)));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].second.contains(logged), qPrintable(lines[0].second));

    // Tried again at the next poll as after any loss, and dropped again; the same failure is
    // not logged again, a minute on either.
    clock.advanceSeconds(120);
    QVERIFY(source.send(kPoll));
    QTRY_COMPARE_WITH_TIMEOUT(server.closedByClient, 2, 20000);
    QCOMPARE(server.connections, 2);
    QCOMPARE(nutLines(folder.filePath(QStringLiteral("System.log"))).size(), 1);
}

void TestNutSource::aFlappingServerIsLoggedAtMostOnceAMinute()
{
    TempProgramFolder folder;
    FakeClock clock(kStart);
    Fixture f;
    f.source.setLogging(true);
    bool flapping = true;
    bool answered = false;
    int lists = 0;
    f.server.answer = [&](const QByteArray &line) -> QByteArray {
        if (line.startsWith("LIST VAR"))
            answered = !flapping || lists++ % 2 == 0; // every other one, while it flaps
        return line.startsWith("LIST VAR") && !answered ? QByteArray() : upsd(line, kList);
    };
    f.source.setPortOpen(true);
    // A poll every 2 s; each list asked for, and read when answered, before the clock moves.
    const auto pollFor = [&](int seconds) {
        for (int second = 0; second < seconds; second += 2) {
            const qsizetype asked = f.server.requests.count("LIST VAR ups");
            const qsizetype read = f.readings.size();
            if (!f.source.send(kPoll) ||
                !spinUntil([&] { return f.server.requests.count("LIST VAR ups") > asked; }) ||
                (answered && !spinUntil([&] { return f.readings.size() > read; })))
                return false;
            clock.advanceSeconds(2);
        }
        return true;
    };
    const QString log = folder.filePath(QStringLiteral("System.log"));

    QVERIFY(pollFor(180));
    const auto lines = nutLines(log);
    for (qsizetype i = 1; i < lines.size(); ++i)
        QVERIFY2(lines[i - 1].first.secsTo(lines[i].first) >= 60,
                 qPrintable(lines[i - 1].second + QLatin1String(" / ") + lines[i].second));
    // Not silent either: each minute says what the server does, and that it keeps changing.
    QVERIFY2(lines.size() >= 3, qPrintable(QString::number(lines.size())));
    QVERIFY2(lines[1].second.contains(QLatin1String("changes since 12:00:")),
             qPrintable(lines[1].second));

    // Steady again: said within a minute.
    flapping = false;
    QVERIFY(pollFor(62));
    QVERIFY(nutLines(log).size() <= lines.size() + 1);
    QVERIFY2(nutLines(log).constLast().second.contains(QLatin1String("answers again")),
             qPrintable(nutLines(log).constLast().second));
}

void TestNutSource::eachChangeInWhatFailsIsLogged()
{
    TempProgramFolder folder;
    FakeClock clock(kStart);
    Fixture f;
    f.source.setLogging(true);
    enum
    {
        Refuses,
        DoesNotList,
        Answers
    } server = Refuses;
    f.server.answer = [&](const QByteArray &line) -> QByteArray {
        if (server == Refuses && line.startsWith("PASSWORD"))
            return "ERR INVALID-PASSWORD\n";
        return upsd(line, server == DoesNotList ? QByteArray() : kList);
    };
    // A poll every 2 s, and what it brings before the clock moves: the refusal, the list asked
    // for, the reading.
    const auto pollFor = [&](int seconds) {
        for (int second = 0; second < seconds; second += 2) {
            const qsizetype answers = f.loggedIn.size();
            const qsizetype asked = f.server.requests.count("LIST VAR ups");
            const qsizetype read = f.readings.size();
            if (!f.source.send(kPoll) || !spinUntil([&] {
                    switch (server) {
                    case Refuses:
                        return f.loggedIn.size() > answers;
                    case DoesNotList:
                        return f.server.requests.count("LIST VAR ups") > asked;
                    case Answers:
                        break;
                    }
                    return f.readings.size() > read;
                }))
                return false;
            clock.advanceSeconds(2);
        }
        return true;
    };
    const QString address = QStringLiteral("ups@127.0.0.1:%1").arg(f.server.port());
    const auto texts = [&] {
        QStringList said;
        for (const auto &line : nutLines(folder.filePath(QStringLiteral("System.log"))))
            said << QString(line.second).replace(address, QLatin1String("X"));
        return said;
    };

    f.source.setPortOpen(true);
    QVERIFY(pollFor(70));
    // Logged in now, but no list ever comes: what fails has changed, with no answer between.
    server = DoesNotList;
    QVERIFY(pollFor(120));
    server = Answers;
    QVERIFY(pollFor(6));
    QCOMPARE(texts(), (QStringList{QStringLiteral("NUT login to X as me refused: INVALID-PASSWORD"),
                                   QStringLiteral("NUT server X does not answer"),
                                   QStringLiteral("NUT server X answers again: logged in as me")}));
}

QTEST_GUILESS_MAIN(TestNutSource)
#include "test_NutSource.moc"
