// The NUT source against a scripted server: what counts as a missed poll, when it connects
// again, and what it answers for the information while the data is stale.
#include "upslink/NutSource.h"

#include "common/ProgramFolder.h"
#include "support/TempProgramFolder.h"

#include <QFile>
#include <QHash>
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

    refuse = false; // the password put right on the server
    QTRY_VERIFY(!f.loggedIn.isEmpty() && f.loggedIn.last()[0].toBool());
    QTRY_VERIFY(!f.readings.isEmpty());
    QVERIFY(f.source.send(kPoll));
    QTRY_COMPARE(f.readings.size(), 2);
    QCOMPARE(logged().count("NUT server " + address + " answers again: logged in as me"), 1);
    QCOMPARE(logged().count("refused"), 1);
    setProgramFolder(QString());
}

QTEST_GUILESS_MAIN(TestNutSource)
#include "test_NutSource.moc"
