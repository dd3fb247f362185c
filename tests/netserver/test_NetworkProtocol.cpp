/*
 * Starts a NetworkUpsServer and checks over real sockets what a client of the network UPS protocol
 * is answered. Each test and each table row gets its own server, already started and holding the
 * snapshot of a UPS on mains. From there a test changes the state with update(), beginShutdown()
 * or endShutdown(), sends request lines through clients, and compares the replies literally. What
 * leaves the server in the other direction, such as commands for the UPS, requests for a shutdown
 * and the news that the last login has gone, is caught with signal spies. The later tests cover
 * the wait for logged-in clients before a shutdown, the switch to TLS and the listening addresses.
 */
#include "NetClient.h"
#include "common/UpsCommand.h"
#include "support/NeededTool.h"
#include "support/TempProgramFolder.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// Lets a table column hold "this command" or "no command". addColumn() and QFETCH() have to name
// the same type, or the fetch fails at run time.
Q_DECLARE_METATYPE(std::optional<UpsCommand>)

using Lines = QList<QByteArray>;

// A test with a _data() partner runs once for each row of its table; Qt Test finds the partner by
// that name, so the two must be renamed together.
class NetworkProtocolTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void replies_data();
    void replies();
    void staleDataAfterLinkLoss();
    void freshValuesAfterTheLinkReturns();
    void statusFollowsTheBits_data();
    void statusFollowsTheBits();
    void theBatteryIsServedAsNutNamesIt_data();
    void theBatteryIsServedAsNutNamesIt();
    void instantCommandsGoOutAsUpsCommands_data();
    void instantCommandsGoOutAsUpsCommands();
    void trackedCommandsReportSuccess();
    void forcedShutdownFromPrimaryAsksOnce();
    void logoutClosesAndCountsDown();
    void hostSyncEndsWhenClientsLogOut();
    void hostSyncGivesUpAtTheLimit();
    void hostSyncWithoutClientsGoesOnAtOnce();
    void startTls_data();
    void startTls();
    void listensOnEitherFamily_data();
    void listensOnEitherFamily();

private:
    // Declared before the server so that it is destroyed after it, the same order cleanup()
    // follows.
    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<NetworkUpsServer> m_server;
};

// If the server does not start, the check fails here and Qt Test skips the test itself, so the
// tests need not check for it again.
void NetworkProtocolTest::init()
{
    m_folder = std::make_unique<TempProgramFolder>();
    m_server = std::make_unique<NetworkUpsServer>(localConfig());
    QVERIFY(m_server->start());
    m_server->update(mainsSnapshot());
}

void NetworkProtocolTest::cleanup()
{
    m_server.reset();
    m_folder.reset();
}

// A row is a list of lines to send first, the request under test and its full reply. The replies
// are compared byte for byte, line feeds included, so adding a variable or command to the server
// means changing the list rows here.
void NetworkProtocolTest::replies_data()
{
    QTest::addColumn<Lines>("before");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    const Lines none;
    // Two users with different rights. This one may log in and be counted, but is refused PRIMARY,
    // FSD, INSTCMD and SET VAR. Its password holds a space and therefore travels in quotes.
    const Lines secondary{"USERNAME mon", "PASSWORD \"pass word\""};
    // This user has the rights of a primary. The password holds a quote and a backslash, each
    // escaped once for the protocol and once more for C++, so logging in also proves that the
    // server undoes the protocol's escapes.
    const Lines primary{"USERNAME admin", "PASSWORD \"s\\\"e\\\\cret\""};

    QTest::newRow("netver") << none << QByteArray("NETVER") << QByteArray("1.3\n");
    QTest::newRow("help") << none << QByteArray("HELP")
                          << QByteArray("Commands: HELP VER NETVER PROTVER GET LIST SET INSTCMD "
                                        "LOGIN LOGOUT USERNAME PASSWORD PRIMARY MASTER FSD "
                                        "STARTTLS\n");
    QTest::newRow("protver") << none << QByteArray("PROTVER") << QByteArray("1.3\n");
    QTest::newRow("lower case command") << none << QByteArray("netver") << QByteArray("1.3\n");
    // The blank line must bring no reply of its own; an error for it would arrive ahead of the
    // version.
    QTest::newRow("empty line then a command")
        << none << QByteArray("\nNETVER") << QByteArray("1.3\n");
    QTest::newRow("CR LF line end") << none << QByteArray("NETVER\r") << QByteArray("1.3\n");
    QTest::newRow("list ups") << none << QByteArray("LIST UPS")
                              << QByteArray(
                                     "BEGIN LIST UPS\nUPS kestrel \"Unavailable\"\nEND LIST UPS\n");
    // The variables come sorted by name. The model contains quotes, which go out escaped, and the
    // version is spliced in from the build's macro. There is no ups.alarm line, because the UPS on
    // mains has nothing to raise.
    QTest::newRow("list var") << none << QByteArray("LIST VAR kestrel")
                              << QByteArray("BEGIN LIST VAR kestrel\n"
                                            "VAR kestrel battery.charge \"96\"\n"
                                            "VAR kestrel battery.packs \"4\"\n"
                                            "VAR kestrel battery.voltage \"2.25\"\n"
                                            "VAR kestrel battery.voltage.nominal \"12.0\"\n"
                                            "VAR kestrel device.model \"KX 1000 \\\"Pro\\\"\"\n"
                                            "VAR kestrel device.type \"ups\"\n"
                                            "VAR kestrel driver.name \"kestrel-monitor\"\n"
                                            "VAR kestrel driver.version \"" KESTREL_VERSION "\"\n"
                                            "VAR kestrel input.frequency \"50.1\"\n"
                                            "VAR kestrel input.frequency.nominal \"50\"\n"
                                            "VAR kestrel input.voltage \"220.5\"\n"
                                            "VAR kestrel input.voltage.fault \"0.0\"\n"
                                            "VAR kestrel input.voltage.nominal \"220\"\n"
                                            "VAR kestrel output.voltage \"220.0\"\n"
                                            "VAR kestrel ups.beeper.status \"disabled\"\n"
                                            "VAR kestrel ups.delay.shutdown \"30\"\n"
                                            "VAR kestrel ups.firmware \"V2.1\"\n"
                                            "VAR kestrel ups.load \"45\"\n"
                                            "VAR kestrel ups.model \"KX 1000 \\\"Pro\\\"\"\n"
                                            "VAR kestrel ups.realpower.nominal \"1000\"\n"
                                            "VAR kestrel ups.status \"OL\"\n"
                                            "VAR kestrel ups.temperature \"25.0\"\n"
                                            "VAR kestrel ups.timer.shutdown \"-1\"\n"
                                            "END LIST VAR kestrel\n");
    QTest::newRow("get var") << none << QByteArray("GET VAR kestrel input.voltage")
                             << QByteArray("VAR kestrel input.voltage \"220.5\"\n");
    // The name is matched without regard to case, but the reply repeats it as the client wrote it,
    // with the quotes removed.
    QTest::newRow("ups name in quotes, other case")
        << none << QByteArray("GET VAR \"KESTREL\" ups.load")
        << QByteArray("VAR KESTREL ups.load \"45\"\n");
    QTest::newRow("get type number") << none << QByteArray("GET TYPE kestrel ups.load")
                                     << QByteArray("TYPE kestrel ups.load NUMBER\n");
    QTest::newRow("get type string") << none << QByteArray("GET TYPE kestrel ups.status")
                                     << QByteArray("TYPE kestrel ups.status STRING:64\n");
    QTest::newRow("get desc") << none << QByteArray("GET DESC kestrel ups.status")
                              << QByteArray("DESC kestrel ups.status \"UPS status\"\n");
    QTest::newRow("get upsdesc") << none << QByteArray("GET UPSDESC kestrel")
                                 << QByteArray("UPSDESC kestrel \"Unavailable\"\n");
    QTest::newRow("get cmddesc")
        << none << QByteArray("GET CMDDESC kestrel beeper.toggle")
        << QByteArray("CMDDESC kestrel beeper.toggle \"Toggle the UPS beeper\"\n");
    QTest::newRow("numlogins none")
        << none << QByteArray("GET NUMLOGINS kestrel") << QByteArray("NUMLOGINS kestrel 0\n");
    // This list is what INSTCMD accepts. load.off is not in it, which the CMD-NOT-SUPPORTED row
    // further down relies on.
    QTest::newRow("list cmd") << none << QByteArray("LIST CMD kestrel")
                              << QByteArray("BEGIN LIST CMD kestrel\n"
                                            "CMD kestrel beeper.toggle\n"
                                            "CMD kestrel shutdown.return\n"
                                            "CMD kestrel shutdown.stop\n"
                                            "CMD kestrel test.battery.start.deep\n"
                                            "CMD kestrel test.battery.start.quick\n"
                                            "CMD kestrel test.battery.stop\n"
                                            "END LIST CMD kestrel\n");
    // A list with nothing in it still has its BEGIN and END lines, so a client that reads up to
    // END does not hang.
    QTest::newRow("list rw empty") << none << QByteArray("LIST RW kestrel")
                                   << QByteArray("BEGIN LIST RW kestrel\nEND LIST RW kestrel\n");
    QTest::newRow("list enum empty")
        << none << QByteArray("LIST ENUM kestrel ups.load")
        << QByteArray("BEGIN LIST ENUM kestrel ups.load\nEND LIST ENUM kestrel ups.load\n");
    // The client list and the login count are about LOGIN, not about being connected: the
    // "numlogins none" row is also asked over an open connection and gets 0.
    QTest::newRow("list client after login")
        << (secondary + Lines{"LOGIN kestrel"}) << QByteArray("LIST CLIENT kestrel")
        << QByteArray(
               "BEGIN LIST CLIENT kestrel\nCLIENT kestrel 127.0.0.1\nEND LIST CLIENT kestrel\n");
    QTest::newRow("numlogins after login")
        << (secondary + Lines{"LOGIN kestrel"}) << QByteArray("GET NUMLOGINS kestrel")
        << QByteArray("NUMLOGINS kestrel 1\n");
    QTest::newRow("username") << none << QByteArray("USERNAME mon") << QByteArray("OK\n");
    QTest::newRow("login secondary")
        << secondary << QByteArray("LOGIN kestrel") << QByteArray("OK\n");
    QTest::newRow("primary") << primary << QByteArray("PRIMARY kestrel")
                             << QByteArray("OK PRIMARY-GRANTED\n");
    // The old name does the same but is answered with its own word, since a client using it looks
    // for MASTER-GRANTED.
    QTest::newRow("master, the old name")
        << primary << QByteArray("MASTER kestrel") << QByteArray("OK MASTER-GRANTED\n");
    QTest::newRow("instcmd primary")
        << primary << QByteArray("INSTCMD kestrel test.battery.stop") << QByteArray("OK\n");

    // Every error word.
    QTest::newRow("UNKNOWN-COMMAND")
        << none << QByteArray("REQ ups.status") << QByteArray("ERR UNKNOWN-COMMAND\n");
    QTest::newRow("INVALID-ARGUMENT get nothing")
        << none << QByteArray("GET") << QByteArray("ERR INVALID-ARGUMENT\n");
    QTest::newRow("INVALID-ARGUMENT get what")
        << none << QByteArray("GET COLOUR kestrel") << QByteArray("ERR INVALID-ARGUMENT\n");
    QTest::newRow("INVALID-ARGUMENT list what")
        << none << QByteArray("LIST TREES kestrel") << QByteArray("ERR INVALID-ARGUMENT\n");
    // The quote is never closed, so the line cannot be split into words and is refused before the
    // UPS name is looked at.
    QTest::newRow("INVALID-ARGUMENT open quote")
        << none << QByteArray("GET VAR \"kestrel ups.load") << QByteArray("ERR INVALID-ARGUMENT\n");
    QTest::newRow("UNKNOWN-UPS get")
        << none << QByteArray("GET VAR other ups.load") << QByteArray("ERR UNKNOWN-UPS\n");
    QTest::newRow("UNKNOWN-UPS list")
        << none << QByteArray("LIST VAR other") << QByteArray("ERR UNKNOWN-UPS\n");
    QTest::newRow("UNKNOWN-UPS login")
        << secondary << QByteArray("LOGIN other") << QByteArray("ERR UNKNOWN-UPS\n");
    QTest::newRow("VAR-NOT-SUPPORTED")
        << none << QByteArray("GET VAR kestrel ups.mfr") << QByteArray("ERR VAR-NOT-SUPPORTED\n");
    // The countdown is not the UPS's own runtime estimate.
    QTest::newRow("VAR-NOT-SUPPORTED runtime")
        << none << QByteArray("GET VAR kestrel battery.runtime")
        << QByteArray("ERR VAR-NOT-SUPPORTED\n");
    // A description is given even for a variable the server does not serve: a placeholder text
    // takes the place of an error. The same holds for CMDDESC and load.off below.
    QTest::newRow("desc of a name without one")
        << none << QByteArray("GET DESC kestrel server.info")
        << QByteArray("DESC kestrel server.info \"Description unavailable\"\n");
    QTest::newRow("desc of a standard name")
        << none << QByteArray("GET DESC kestrel ups.timer.shutdown")
        << QByteArray("DESC kestrel ups.timer.shutdown \"Time before the load will be shutdown "
                      "(seconds)\"\n");
    QTest::newRow("cmddesc of a name without one")
        << none << QByteArray("GET CMDDESC kestrel load.off")
        << QByteArray("CMDDESC kestrel load.off \"Description unavailable\"\n");
    QTest::newRow("cmddesc of the switch-off")
        << none << QByteArray("GET CMDDESC kestrel shutdown.return")
        << QByteArray("CMDDESC kestrel shutdown.return \"Turn off the load and return when power "
                      "is back\"\n");

    // Extra words: ignored where the network tools' own server ignores them.
    QTest::newRow("get var, extra words")
        << none << QByteArray("GET VAR kestrel ups.load extra words")
        << QByteArray("VAR kestrel ups.load \"45\"\n");
    QTest::newRow("list ups, extra word")
        << none << QByteArray("LIST UPS extra")
        << QByteArray("BEGIN LIST UPS\nUPS kestrel \"Unavailable\"\nEND LIST UPS\n");
    QTest::newRow("numlogins, extra word")
        << none << QByteArray("GET NUMLOGINS kestrel extra") << QByteArray("NUMLOGINS kestrel 0\n");
    // Sent as a primary with a command the UPS supports, so the extra words are the one thing that
    // could have been refused.
    QTest::newRow("instcmd, value and extra word")
        << primary << QByteArray("INSTCMD kestrel test.battery.stop 10 extra")
        << QByteArray("OK\n");
    // Here an extra word is an error. The commands from this row on take a fixed number of words,
    // unlike GET VAR or LIST UPS above.
    QTest::newRow("INVALID-ARGUMENT netver, extra word")
        << none << QByteArray("NETVER extra") << QByteArray("ERR INVALID-ARGUMENT\n");
    QTest::newRow("INVALID-ARGUMENT logout, extra word")
        << none << QByteArray("LOGOUT now") << QByteArray("ERR INVALID-ARGUMENT\n");
    // The name and password are right, so the refusal can come from nothing but the extra word.
    QTest::newRow("INVALID-ARGUMENT login, extra word")
        << secondary << QByteArray("LOGIN kestrel now") << QByteArray("ERR INVALID-ARGUMENT\n");
    QTest::newRow("INVALID-ARGUMENT username, two names")
        << none << QByteArray("USERNAME mon admin") << QByteArray("ERR INVALID-ARGUMENT\n");
    QTest::newRow("INVALID-ARGUMENT list enum without variable")
        << none << QByteArray("LIST ENUM kestrel") << QByteArray("ERR INVALID-ARGUMENT\n");

    // Tracking.
    QTest::newRow("tracking off at first")
        << none << QByteArray("GET TRACKING") << QByteArray("OFF\n");
    QTest::newRow("tracking on") << (secondary + Lines{"SET TRACKING ON"})
                                 << QByteArray("GET TRACKING") << QByteArray("ON\n");
    QTest::newRow("tracking on, then off")
        << (secondary + Lines{"SET TRACKING ON", "SET TRACKING off"}) << QByteArray("GET TRACKING")
        << QByteArray("OFF\n");
    // The same id gets two answers: while tracking is off the feature itself is refused, and once
    // it is on the id is looked up and found to be unknown.
    QTest::newRow("FEATURE-NOT-CONFIGURED tracking id while off")
        << none << QByteArray("GET TRACKING 0F0E4B8A-0000-4000-8000-000000000000")
        << QByteArray("ERR FEATURE-NOT-CONFIGURED\n");
    QTest::newRow("UNKNOWN tracking id")
        << (secondary + Lines{"SET TRACKING ON"})
        << QByteArray("GET TRACKING 0F0E4B8A-0000-4000-8000-000000000000")
        << QByteArray("ERR UNKNOWN\n");
    QTest::newRow("USERNAME-REQUIRED set tracking")
        << none << QByteArray("SET TRACKING ON") << QByteArray("ERR USERNAME-REQUIRED\n");
    QTest::newRow("INVALID-ARGUMENT set tracking maybe")
        << secondary << QByteArray("SET TRACKING MAYBE") << QByteArray("ERR INVALID-ARGUMENT\n");
    // A primary asks, so the refusal is about the command and not about the rights.
    QTest::newRow("CMD-NOT-SUPPORTED") << primary << QByteArray("INSTCMD kestrel load.off")
                                       << QByteArray("ERR CMD-NOT-SUPPORTED\n");
    // The name is missed before the password: with neither given the answer is USERNAME-REQUIRED,
    // and with the name alone PASSWORD-REQUIRED.
    QTest::newRow("USERNAME-REQUIRED login")
        << none << QByteArray("LOGIN kestrel") << QByteArray("ERR USERNAME-REQUIRED\n");
    QTest::newRow("USERNAME-REQUIRED instcmd")
        << none << QByteArray("INSTCMD kestrel beeper.toggle")
        << QByteArray("ERR USERNAME-REQUIRED\n");
    QTest::newRow("PASSWORD-REQUIRED") << Lines{"USERNAME mon"} << QByteArray("LOGIN kestrel")
                                       << QByteArray("ERR PASSWORD-REQUIRED\n");
    // USERNAME and PASSWORD are answered OK without being checked, as the lines sent first must
    // all succeed. A wrong password or an unknown user shows up at the first command that needs
    // rights, and both with the same words.
    QTest::newRow("ACCESS-DENIED wrong password")
        << Lines{"USERNAME mon", "PASSWORD pass"} << QByteArray("LOGIN kestrel")
        << QByteArray("ERR ACCESS-DENIED\n");
    QTest::newRow("ACCESS-DENIED unknown user")
        << Lines{"USERNAME nobody", "PASSWORD \"pass word\""} << QByteArray("LOGIN kestrel")
        << QByteArray("ERR ACCESS-DENIED\n");
    QTest::newRow("ACCESS-DENIED secondary primary")
        << secondary << QByteArray("PRIMARY kestrel") << QByteArray("ERR ACCESS-DENIED\n");
    QTest::newRow("ACCESS-DENIED secondary fsd")
        << secondary << QByteArray("FSD kestrel") << QByteArray("ERR ACCESS-DENIED\n");
    QTest::newRow("ACCESS-DENIED secondary instcmd")
        << secondary << QByteArray("INSTCMD kestrel beeper.toggle")
        << QByteArray("ERR ACCESS-DENIED\n");
    QTest::newRow("ALREADY-LOGGED-IN")
        << (secondary + Lines{"LOGIN kestrel"}) << QByteArray("LOGIN kestrel")
        << QByteArray("ERR ALREADY-LOGGED-IN\n");
    QTest::newRow("ALREADY-SET-USERNAME") << Lines{"USERNAME mon"} << QByteArray("USERNAME admin")
                                          << QByteArray("ERR ALREADY-SET-USERNAME\n");
    // The password may be given without a name before it, but a second one does not replace the
    // first.
    QTest::newRow("ALREADY-SET-PASSWORD") << Lines{"PASSWORD a"} << QByteArray("PASSWORD b")
                                          << QByteArray("ERR ALREADY-SET-PASSWORD\n");
    // An empty pair of quotes counts as a word, so this is a bad name and not a missing argument.
    QTest::newRow("INVALID-USERNAME")
        << none << QByteArray("USERNAME \"\"") << QByteArray("ERR INVALID-USERNAME\n");
    QTest::newRow("INVALID-PASSWORD")
        << none << QByteArray("PASSWORD \"\"") << QByteArray("ERR INVALID-PASSWORD\n");
    // No variable can be written. One that is served is answered READONLY, one that is not is
    // answered VAR-NOT-SUPPORTED, and a client without the rights learns neither.
    QTest::newRow("READONLY") << primary << QByteArray("SET VAR kestrel ups.load \"10\"")
                              << QByteArray("ERR READONLY\n");
    QTest::newRow("VAR-NOT-SUPPORTED set") << primary << QByteArray("SET VAR kestrel ups.id \"x\"")
                                           << QByteArray("ERR VAR-NOT-SUPPORTED\n");
    // The login is checked before anything is said about the variable.
    QTest::newRow("ACCESS-DENIED set, wrong password")
        << Lines{"USERNAME admin", "PASSWORD guess"} << QByteArray("SET VAR kestrel ups.load 10")
        << QByteArray("ERR ACCESS-DENIED\n");
    QTest::newRow("ACCESS-DENIED set, secondary")
        << secondary << QByteArray("SET VAR kestrel ups.load 10")
        << QByteArray("ERR ACCESS-DENIED\n");
    QTest::newRow("USERNAME-REQUIRED set") << none << QByteArray("SET VAR kestrel ups.load 10")
                                           << QByteArray("ERR USERNAME-REQUIRED\n");
    // The server made by init() has no TLS set up; startTls() builds one that has.
    QTest::newRow("FEATURE-NOT-CONFIGURED")
        << none << QByteArray("STARTTLS") << QByteArray("ERR FEATURE-NOT-CONFIGURED\n");
}

// Sends the lines that lead up to the request, then the request itself, on one connection, because
// the name, password, login and tracking are remembered per connection.
void NetworkProtocolTest::replies()
{
    QFETCH(Lines, before);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);

    NetClient client(portOf(*m_server));
    QVERIFY(client.connected());
    // Each of these lines has to succeed. Otherwise a row that expects an error could pass for the
    // wrong reason, for instance a refused password in place of missing rights.
    for (const QByteArray &line : before)
        QVERIFY2(client.request(line).startsWith("OK"), line.constData());
    QCOMPARE(client.request(request), reply);
}

// The rows vary the battery facts kept beside the UPS's own readings. A fact that is not known
// makes its variable unsupported; it is not served empty or as 0.
void NetworkProtocolTest::theBatteryIsServedAsNutNamesIt_data()
{
    using T = UpsBatteryFacts::TestResult;
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<int>("runtime"); // -1: none measured
    // Kept as an int so that the column needs no metatype of its own; the test casts it back to
    // the enum.
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("testDate");
    QTest::addColumn<bool>("testBit");
    // What GET VAR answers for battery.date, battery.runtime, ups.test.result, ups.test.date;
    // empty: not supported.
    QTest::addColumn<QByteArrayList>("served");

    QTest::newRow("nothing known") << QByteArray() << -1 << int(T::None) << QByteArray() << false
                                   << QByteArrayList{{}, {}, {}, {}};
    QTest::newRow("installed, measured, passed")
        << QByteArray("2024-02-29") << 388 << int(T::Passed) << QByteArray("2027-01-03") << false
        << QByteArrayList{"2024-02-29", "388", "Done and passed", "2027-01-03"};
    QTest::newRow("a drop larger than before")
        << QByteArray() << 120 << int(T::Warning) << QByteArray("2027-01-04") << false
        << QByteArrayList{{}, "120", "Done and warning", "2027-01-04"};
    QTest::newRow("failed") << QByteArray() << -1 << int(T::Error) << QByteArray("2027-01-04")
                            << false << QByteArrayList{{}, {}, "Done and error", "2027-01-04"};
    QTest::newRow("cut short by the mains")
        << QByteArray() << -1 << int(T::Aborted) << QByteArray("2027-01-04") << false
        << QByteArrayList{{}, {}, "Aborted", "2027-01-04"};
    // The bit wins over the kept result: the last test passed, yet the answer is "In progress".
    // The date stays that of the kept result.
    QTest::newRow("the UPS's test bit: in progress")
        << QByteArray() << -1 << int(T::Passed) << QByteArray("2027-01-01") << true
        << QByteArrayList{{}, {}, "In progress", "2027-01-01"};
}

void NetworkProtocolTest::theBatteryIsServedAsNutNamesIt()
{
    QFETCH(QByteArray, date);
    QFETCH(int, runtime);
    QFETCH(int, result);
    QFETCH(QByteArray, testDate);
    QFETCH(bool, testBit);
    QFETCH(QByteArrayList, served);

    // The bits are written with bit 7 first, so the 1 in "00000100" is bit 2, the same one that
    // gives "OL CAL" in the status table.
    UpsSnapshot s =
        mainsSnapshot(testBit ? QStringLiteral("00000100") : QStringLiteral("00000000"));
    s.battery.date = QString::fromLatin1(date);
    if (runtime >= 0)
        s.battery.runtime = runtime;
    s.battery.testResult = UpsBatteryFacts::TestResult(result);
    s.battery.testDate = QString::fromLatin1(testDate);
    m_server->update(s);

    NetClient client(portOf(*m_server));
    // In the same order as the entries of the "served" column; the loop pairs them by index.
    const QByteArray names[] = {"battery.date", "battery.runtime", "ups.test.result",
                                "ups.test.date"};
    for (int i = 0; i < 4; ++i) {
        // For the runtime of 388 this builds VAR kestrel battery.runtime "388", and for an empty
        // entry the error line.
        const QByteArray expected = served[i].isEmpty()
                                        ? QByteArray("ERR VAR-NOT-SUPPORTED\n")
                                        : "VAR kestrel " + names[i] + " \"" + served[i] + "\"\n";
        QCOMPARE(client.request("GET VAR kestrel " + names[i]), expected);
    }
    // The network tools read the runtime as a number.
    if (runtime >= 0)
        QCOMPARE(client.request("GET TYPE kestrel battery.runtime"),
                 QByteArray("TYPE kestrel battery.runtime NUMBER\n"));
}

// Goes through the two ways in which the data becomes stale, a lost link and the server's own
// shutdown, and checks which requests are still answered in each.
void NetworkProtocolTest::staleDataAfterLinkLoss()
{
    NetClient client(portOf(*m_server));
    QCOMPARE(client.request("GET VAR kestrel ups.status"),
             QByteArray("VAR kestrel ups.status \"OL\"\n"));

    UpsSnapshot lost = mainsSnapshot();
    lost.linkUp = false;
    m_server->update(lost);
    // The connection stays open and the error comes as an ordinary reply. Even the type of a
    // variable is refused while the link is down.
    QCOMPARE(client.request("GET VAR kestrel ups.status"), QByteArray("ERR DATA-STALE\n"));
    QCOMPARE(client.request("LIST VAR kestrel"), QByteArray("ERR DATA-STALE\n"));
    QCOMPARE(client.request("GET TYPE kestrel ups.load"), QByteArray("ERR DATA-STALE\n"));
    // What does not come from the UPS still answers.
    QCOMPARE(client.request("LIST UPS"),
             QByteArray("BEGIN LIST UPS\nUPS kestrel \"Unavailable\"\nEND LIST UPS\n"));
    // Logging in does not depend on the UPS. It is done here so that the INSTCMD below is refused
    // for the stale data and not for missing rights.
    QCOMPARE(client.request("USERNAME admin"), QByteArray("OK\n"));
    QCOMPARE(client.request("PASSWORD \"s\\\"e\\\\cret\""), QByteArray("OK\n"));
    QCOMPARE(client.request("INSTCMD kestrel beeper.toggle"), QByteArray("ERR DATA-STALE\n"));

    // Our own sequence stops reading the UPS: nothing goes to it any more, though the link
    // was up.
    m_server->update(mainsSnapshot());
    m_server->beginShutdown();
    QCOMPARE(client.request("INSTCMD kestrel test.battery.stop"), QByteArray("ERR DATA-STALE\n"));
    QCOMPARE(client.request("GET VAR kestrel ups.load"), QByteArray("ERR DATA-STALE\n"));
    // The status is the exception: clients have to see FSD in order to shut down, so it is still
    // served, with OL taken from the last snapshot.
    QCOMPARE(client.request("GET VAR kestrel ups.status"),
             QByteArray("VAR kestrel ups.status \"FSD OL\"\n"));
}

// The same connection gets values again after the next snapshot with the link up; a client need
// not reconnect.
void NetworkProtocolTest::freshValuesAfterTheLinkReturns()
{
    NetClient client(portOf(*m_server));
    UpsSnapshot lost = mainsSnapshot();
    lost.linkUp = false;
    m_server->update(lost);
    QCOMPARE(client.request("GET VAR kestrel ups.load"), QByteArray("ERR DATA-STALE\n"));
    m_server->update(mainsSnapshot());
    QCOMPARE(client.request("GET VAR kestrel ups.load"),
             QByteArray("VAR kestrel ups.load \"45\"\n"));
}

// One row for each status bit, then combinations. In "10010010" bits 7, 4 and 1 are set, meaning
// mains failure, fault and switch-off: the status is "ALARM OB FSD" and the alarm joins both
// texts. FSD stands last when the UPS itself switches off and first when the server's own shutdown
// has begun.
void NetworkProtocolTest::statusFollowsTheBits_data()
{
    QTest::addColumn<QString>("bits"); // the reply's status bits, bit 7 first
    QTest::addColumn<bool>("shutdownBegun");
    QTest::addColumn<bool>("switchedOff");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("alarm"); // empty: not served
    QTest::addColumn<QByteArray>("beeper");

    QTest::newRow("mains") << "00000000" << false << false << QByteArray("OL") << QByteArray()
                           << QByteArray("disabled");
    QTest::newRow("mains failure") << "10000000" << false << false << QByteArray("OB")
                                   << QByteArray() << QByteArray("disabled");
    QTest::newRow("battery low") << "11000000" << false << false << QByteArray("OB LB")
                                 << QByteArray() << QByteArray("disabled");
    QTest::newRow("bypass") << "00100000" << false << false << QByteArray("OL BYPASS")
                            << QByteArray() << QByteArray("disabled");
    QTest::newRow("UPS fault") << "00010000" << false << false << QByteArray("ALARM OL")
                               << QByteArray("UPS selftest failed!") << QByteArray("disabled");
    // Bit 3 adds no word to the status and raises no alarm.
    QTest::newRow("standby kind, nothing to say")
        << "00001000" << false << false << QByteArray("OL") << QByteArray()
        << QByteArray("disabled");
    QTest::newRow("self-test") << "00000100" << false << false << QByteArray("OL CAL")
                               << QByteArray() << QByteArray("disabled");
    QTest::newRow("the UPS switches off")
        << "00000010" << false << false << QByteArray("ALARM OL FSD")
        << QByteArray("Shutdown imminent!") << QByteArray("disabled");
    QTest::newRow("beeper on") << "00000001" << false << false << QByteArray("OL") << QByteArray()
                               << QByteArray("enabled");
    QTest::newRow("blank bits are clear") << "        " << false << false << QByteArray("OL")
                                          << QByteArray() << QByteArray("disabled");
    QTest::newRow("fault on battery, switching off")
        << "10010010" << false << false << QByteArray("ALARM OB FSD")
        << QByteArray("UPS selftest failed! Shutdown imminent!") << QByteArray("disabled");
    // Once our sequence has begun the UPS is no longer read: only the status is served.
    QTest::newRow("our shutdown begun")
        << "11000001" << true << false << QByteArray("FSD OB LB") << QByteArray() << QByteArray();
    // With the output off, OFF takes the place of OB although the mains failure bit is still set.
    // LB remains.
    QTest::newRow("our switch-off sent")
        << "11000000" << true << true << QByteArray("FSD OFF LB") << QByteArray() << QByteArray();
}

// Sets up the row's state before the client connects, then looks at the same state through GET VAR
// and LIST VAR, which have to agree.
void NetworkProtocolTest::statusFollowsTheBits()
{
    QFETCH(QString, bits);
    QFETCH(bool, shutdownBegun);
    QFETCH(bool, switchedOff);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, alarm);
    QFETCH(QByteArray, beeper);

    UpsSnapshot s = mainsSnapshot(bits);
    s.outputOff = switchedOff;
    // The snapshot has to come before beginShutdown(), since the status served during the shutdown
    // is made from it.
    m_server->update(s);
    if (shutdownBegun)
        m_server->beginShutdown();
    NetClient client(portOf(*m_server));
    QCOMPARE(client.request("GET VAR kestrel ups.status"),
             "VAR kestrel ups.status \"" + status + "\"\n");
    const QByteArray list = client.request("LIST VAR kestrel");
    // Both sides are truth values: the line has to be there exactly when the row expects an alarm.
    QCOMPARE(list.contains("VAR kestrel ups.alarm \"" + alarm + "\"\n"), !alarm.isEmpty());
    // With no alarm expected, the check above would miss a line with some other text; this one
    // rules out the name altogether.
    QCOMPARE(list.contains("ups.alarm"), !alarm.isEmpty());
    QCOMPARE(list.contains("VAR kestrel ups.beeper.status \"" + beeper + "\"\n"),
             !beeper.isEmpty());
    // During the server's own shutdown the list shrinks to the status, so it can be compared
    // whole. In the "our shutdown begun" row the beeper bit is set, yet no beeper line may appear.
    if (shutdownBegun) {
        QCOMPARE(list, "BEGIN LIST VAR kestrel\nVAR kestrel ups.status \"" + status +
                           "\"\nEND LIST VAR kestrel\n");
        QCOMPARE(client.request("GET VAR kestrel input.voltage"), QByteArray("ERR DATA-STALE\n"));
    }
}

// Most of the commands become one command for the UPS. shutdown.return is different: it sends
// nothing and asks for the shutdown sequence instead.
void NetworkProtocolTest::instantCommandsGoOutAsUpsCommands_data()
{
    using Kind = UpsCommand::Kind;
    using Sent = std::optional<UpsCommand>; // none: nothing goes out to the UPS
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("fsdSet"); // by a primary, before our sequence has begun
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Sent>("upsCommand");
    QTest::addColumn<bool>("asksForTheSequence");
    QTest::newRow("quick test") << QByteArray("test.battery.start.quick") << false
                                << QByteArray("OK\n") << Sent(UpsCommand::of(Kind::QuickTest))
                                << false;
    QTest::newRow("deep test") << QByteArray("test.battery.start.deep") << false
                               << QByteArray("OK\n") << Sent(UpsCommand::of(Kind::DeepTest))
                               << false;
    QTest::newRow("stop test") << QByteArray("test.battery.stop") << false << QByteArray("OK\n")
                               << Sent(UpsCommand::of(Kind::CancelTest)) << false;
    QTest::newRow("beeper") << QByteArray("beeper.toggle") << false << QByteArray("OK\n")
                            << Sent(UpsCommand::of(Kind::BeeperToggle)) << false;
    QTest::newRow("cancel the switch-off")
        << QByteArray("shutdown.stop") << false << QByteArray("OK\n")
        << Sent(UpsCommand::of(Kind::CancelSwitchOff)) << false;
    // The switch-off goes out as the last step of our own sequence, once this machine is down.
    QTest::newRow("switch off") << QByteArray("shutdown.return") << false << QByteArray("OK\n")
                                << Sent() << true;
    // The clients have been told FSD and may already be going down, so the switch-off can no
    // longer be called off. The reply is an error and nothing reaches the UPS.
    QTest::newRow("no cancel once our shutdown has begun")
        << QByteArray("shutdown.stop") << true << QByteArray("ERR INSTCMD-FAILED\n") << Sent()
        << false;
    QTest::newRow("tests still go during our shutdown")
        << QByteArray("test.battery.stop") << true << QByteArray("OK\n")
        << Sent(UpsCommand::of(Kind::CancelTest)) << false;
}

// Sends each command twice, first from a secondary, who must be refused without effect, then from
// a primary.
void NetworkProtocolTest::instantCommandsGoOutAsUpsCommands()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, fsdSet);
    QFETCH(QByteArray, reply);
    QFETCH(std::optional<UpsCommand>, upsCommand);
    QFETCH(bool, asksForTheSequence);
    NetClient primary(portOf(*m_server));
    QVERIFY(primary.logIn("admin", "\"s\\\"e\\\\cret\""));
    // Set before the spies exist, as FSD itself asks for the shutdown and would otherwise be
    // counted in "asked".
    if (fsdSet)
        QCOMPARE(primary.request("FSD kestrel"), QByteArray("OK FSD-SET\n"));
    QSignalSpy sent(m_server.get(), &NetworkUpsServer::instantCommand);
    QSignalSpy asked(m_server.get(), &NetworkUpsServer::forcedShutdownRequested);

    NetClient secondary(portOf(*m_server));
    QVERIFY(secondary.logIn("mon", "\"pass word\""));
    QCOMPARE(secondary.request("INSTCMD kestrel " + name), QByteArray("ERR ACCESS-DENIED\n"));
    QCOMPARE(sent.count(), 0);

    QCOMPARE(primary.request("INSTCMD kestrel " + name), reply);
    // Counted right after the reply with no further wait, so the signal has to be out by the time
    // the client has its answer.
    QCOMPARE(sent.count(), upsCommand ? 1 : 0);
    if (upsCommand)
        QCOMPARE(sent.at(0).at(0).value<UpsCommand>(), *upsCommand);
    QCOMPARE(asked.count(), asksForTheSequence ? 1 : 0);
}

// With tracking on, INSTCMD is answered with an id that can be asked about later.
void NetworkProtocolTest::trackedCommandsReportSuccess()
{
    QSignalSpy sent(m_server.get(), &NetworkUpsServer::instantCommand);
    NetClient primary(portOf(*m_server));
    QVERIFY(primary.logIn("admin", "\"s\\\"e\\\\cret\""));
    QCOMPARE(primary.request("SET TRACKING ON"), QByteArray("OK\n"));
    const QByteArray answer = primary.request("INSTCMD kestrel beeper.toggle");
    // A random UUID in capitals: the third group starts with 4 for its version and the fourth with
    // 8, 9, A or B for its variant.
    static const QRegularExpression tracked(
        QStringLiteral("^OK TRACKING ([0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                       "[0-9A-F]{12})\n$"));
    const QRegularExpressionMatch match = tracked.match(QString::fromLatin1(answer));
    QVERIFY2(match.hasMatch(), answer.constData());
    QCOMPARE(sent.count(), 1);
    const QByteArray id = match.captured(1).toLatin1();
    // Nothing in this test answers the signal, so SUCCESS says that the command was passed on, not
    // that a UPS has carried it out.
    QCOMPARE(primary.request("GET TRACKING " + id), QByteArray("SUCCESS\n"));
    // Another client with tracking on may ask too, in any case; each command has its own id.
    NetClient other(portOf(*m_server));
    QVERIFY(other.logIn("mon", "\"pass word\""));
    QCOMPARE(other.request("SET TRACKING ON"), QByteArray("OK\n"));
    QCOMPARE(other.request("GET TRACKING " + id.toLower()), QByteArray("SUCCESS\n"));
    const QByteArray second = primary.request("INSTCMD kestrel beeper.toggle");
    QVERIFY(second.startsWith("OK TRACKING "));
    QVERIFY(!second.contains(id));
    // Without tracking the answer is the plain one.
    QCOMPARE(primary.request("SET TRACKING OFF"), QByteArray("OK\n"));
    QCOMPARE(primary.request("INSTCMD kestrel beeper.toggle"), QByteArray("OK\n"));
}

// Follows the forced shutdown through its whole life: set by a primary, repeated, kept across
// updates, called off, and set again.
void NetworkProtocolTest::forcedShutdownFromPrimaryAsksOnce()
{
    QSignalSpy asked(m_server.get(), &NetworkUpsServer::forcedShutdownRequested);
    NetClient watcher(portOf(*m_server));
    NetClient primary(portOf(*m_server));
    primary.request("USERNAME admin");
    primary.request("PASSWORD \"s\\\"e\\\\cret\"");
    QCOMPARE(primary.request("LOGIN kestrel"), QByteArray("OK\n"));
    QCOMPARE(primary.request("FSD kestrel"), QByteArray("OK FSD-SET\n"));
    // Repeating FSD is answered as before but asks for no second shutdown, so a primary may send
    // it again without harm.
    QCOMPARE(primary.request("FSD kestrel"), QByteArray("OK FSD-SET\n"));
    QCOMPARE(asked.count(), 1);
    QVERIFY(m_server->forcedShutdown());
    // A latch: later replies do not clear it.
    m_server->update(mainsSnapshot());
    QCOMPARE(watcher.request("GET VAR kestrel ups.status"),
             QByteArray("VAR kestrel ups.status \"FSD OL\"\n"));

    // Our power-off refused, then mains back: the shutdown is called off. A client starting now
    // must not shut down, and the next FSD is a new shutdown.
    m_server->beginShutdown();
    // Ends both states at once: FSD leaves the status, and the values are served again after
    // beginShutdown() had made them stale.
    m_server->endShutdown();
    QCOMPARE(watcher.request("GET VAR kestrel ups.status"),
             QByteArray("VAR kestrel ups.status \"OL\"\n"));
    QCOMPARE(watcher.request("GET VAR kestrel ups.load"),
             QByteArray("VAR kestrel ups.load \"45\"\n"));
    QCOMPARE(primary.request("FSD kestrel"), QByteArray("OK FSD-SET\n"));
    // One request for each shutdown: two FSDs before the end made one, and the FSD after it makes
    // the second.
    QCOMPARE(asked.count(), 2);
}

// Uses three loopback addresses to stand for three machines. Two log in and one merely reads; the
// reader must not count as a machine to wait for.
void NetworkProtocolTest::logoutClosesAndCountsDown()
{
    QSignalSpy gone(m_server.get(), &NetworkUpsServer::clientsGone);
    NetClient a(portOf(*m_server));
    const QHostAddress otherHost(QStringLiteral("127.0.0.2"));
    NetClient b(portOf(*m_server), otherHost);
    // Not logged in: no machine that is up.
    NetClient watcher(portOf(*m_server), QHostAddress(QStringLiteral("127.0.0.3")));
    QVERIFY(watcher.request("GET VAR kestrel ups.status").startsWith("VAR"));
    for (NetClient *c : {&a, &b}) {
        c->request("USERNAME mon");
        c->request("PASSWORD \"pass word\"");
        QCOMPARE(c->request("LOGIN kestrel"), QByteArray("OK\n"));
    }
    QCOMPARE(m_server->loginCount(), 2);
    QList<QHostAddress> hosts = m_server->loggedInHosts();
    // The order in which the hosts are listed is not part of what is checked, so they are sorted
    // by address before the comparison.
    std::sort(hosts.begin(), hosts.end(), [](const QHostAddress &x, const QHostAddress &y) {
        return x.toIPv4Address() < y.toIPv4Address();
    });
    QCOMPARE(hosts, (QList<QHostAddress>{QHostAddress::LocalHost, otherHost}));
    QCOMPARE(a.request("LOGOUT"), QByteArray("OK Goodbye\n"));
    QVERIFY(a.closedByServer());
    QCOMPARE(m_server->loginCount(), 1);
    QCOMPARE(m_server->loggedInHosts(), QList<QHostAddress>{otherHost});
    // One machine is still logged in, so clientsGone must not have been sent.
    QCOMPARE(gone.count(), 0);
    // A client that just goes away counts as gone too.
    b.socket().abort();
    // The server learns of the broken connection in the event loop, so the count is waited for.
    // The signal comes once, although the watcher is still connected.
    QTRY_COMPARE(m_server->loginCount(), 0);
    QCOMPARE(gone.count(), 1);
}

// The limit of an hour cannot run out during the test, so what starts the callback can only be the
// logout.
void NetworkProtocolTest::hostSyncEndsWhenClientsLogOut()
{
    NetClient client(portOf(*m_server));
    client.request("USERNAME mon");
    client.request("PASSWORD \"pass word\"");
    client.request("LOGIN kestrel");

    int ran = 0;
    m_server->beginShutdown();
    m_server->waitForClientsThen([&ran] { ++ran; }, std::chrono::hours(1));
    // The callback must not run while a client is logged in, and meanwhile that client has to be
    // able to read FSD, its cue to shut down and log out.
    QCOMPARE(ran, 0);
    QCOMPARE(client.request("GET VAR kestrel ups.status"),
             QByteArray("VAR kestrel ups.status \"FSD OL\"\n"));
    client.request("LOGOUT");
    QTRY_COMPARE(ran, 1);
    // One more turn of the event loop, in which a second call left in the queue would show itself.
    QTest::qWait(0);
    QCOMPARE(ran, 1);
}

// The opposite case: the client never logs out in time, and the shutdown must go on without it.
void NetworkProtocolTest::hostSyncGivesUpAtTheLimit()
{
    NetClient client(portOf(*m_server));
    client.request("USERNAME mon");
    client.request("PASSWORD \"pass word\"");
    client.request("LOGIN kestrel");

    int ran = 0;
    // A limit of zero expires at the next turn of the event loop; the wedged client stays.
    m_server->waitForClientsThen([&ran] { ++ran; }, std::chrono::seconds(0));
    QTRY_COMPARE(ran, 1);
    // Reaching the limit does not throw the client out. Its later logout brings the login count to
    // 0, and that must not run the callback a second time.
    QCOMPARE(m_server->loginCount(), 1);
    client.request("LOGOUT");
    QTRY_COMPARE(m_server->loginCount(), 0);
    QCOMPARE(ran, 1);
}

void NetworkProtocolTest::hostSyncWithoutClientsGoesOnAtOnce()
{
    NetClient reader(portOf(*m_server)); // connected, not logged in: not waited for
    QCOMPARE(reader.request("NETVER"), QByteArray("1.3\n"));
    int ran = 0;
    // With nobody logged in, the callback has run before the call returns, so the count is checked
    // without waiting. Callers must be ready for that.
    m_server->waitForClientsThen([&ran] { ++ran; }, std::chrono::hours(1));
    QCOMPARE(ran, 1);
}

// The rows differ in whether a name may be given in plain text. STARTTLS itself is accepted in
// both.
void NetworkProtocolTest::startTls_data()
{
    QTest::addColumn<bool>("requireTls");
    QTest::addColumn<QByteArray>("plainUsername"); // the answer to USERNAME before STARTTLS
    QTest::newRow("offered") << false << QByteArray("OK\n");
    QTest::newRow("required") << true << QByteArray("ERR ACCESS-DENIED\n");
}

// Takes one connection from plain text to TLS and through a login, to show that it remains the
// same connection with the same memory of what was said.
void NetworkProtocolTest::startTls()
{
    QFETCH(bool, requireTls);
    QFETCH(QByteArray, plainUsername);
    if (!tlsInstalled())
        SKIP_MISSING_TOOL("openssl (or Qt's TLS support)", "openssl");
    // Declared before the server made with it, so that the folder is removed only after the server
    // is gone.
    QTemporaryDir dir;
    const auto server = tlsServer(localConfig(), requireTls, dir);
    QVERIFY(server);

    // Connected with connectToHost(), a QSslSocket starts out as a plain one, which the first two
    // requests need.
    QSslSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, portOf(*server));
    QVERIFY(QTest::qWaitFor([&socket] { return socket.state() == QAbstractSocket::ConnectedState; },
                            5000));
    QByteArray got;
    // Good for replies of one line: it gathers what arrives until there is a line feed at the end,
    // then hands it over and leaves "got" empty for the next request. After 5 s without one it
    // returns what there is, and the comparison fails.
    const auto ask = [&socket, &got](const QByteArray &request) {
        socket.write(request + '\n');
        (void)QTest::qWaitFor(
            [&] {
                got += socket.readAll();
                return got.endsWith('\n');
            },
            5000);
        return std::exchange(got, QByteArray());
    };
    QCOMPARE(ask("USERNAME admin"), plainUsername);
    // This reply is the last plain text. The client may start its handshake only after reading it,
    // or the two would mix.
    QCOMPARE(ask("STARTTLS"), QByteArray("OK STARTTLS\n"));
    // A client checks the server's certificate by default and drops the connection if that fails;
    // this test is about the switch, not about the certificate.
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.startClientEncryption();
    QVERIFY(QTest::qWaitFor([&socket] { return socket.isEncrypted(); }, 10000));
    QCOMPARE(server->connectionCount(), 1);
    QCOMPARE(ask("GET VAR kestrel ups.status"), QByteArray("VAR kestrel ups.status \"OL\"\n"));
    // What was said before the switch holds; a refused name was never kept.
    QCOMPARE(ask("USERNAME admin"), QByteArray(requireTls ? "OK\n" : "ERR ALREADY-SET-USERNAME\n"));
    // In the "offered" row the name was given in plain text and the password under TLS, and the
    // two together make the login.
    QCOMPARE(ask("PASSWORD \"s\\\"e\\\\cret\""), QByteArray("OK\n"));
    QCOMPARE(ask("LOGIN kestrel"), QByteArray("OK\n"));
    QCOMPARE(server->loginCount(), 1);
    QCOMPARE(ask("STARTTLS"), QByteArray("ERR ALREADY-SSL-MODE\n"));
    socket.abort();
    QTRY_COMPARE(server->connectionCount(), 0);
}

// Each row listens on one address, connects to it and then tries the other family on the same
// port, which must fail.
void NetworkProtocolTest::listensOnEitherFamily_data()
{
    QTest::addColumn<QString>("listen");  // the configured address, port 0
    QTest::addColumn<QString>("connect"); // where the client connects
    QTest::addColumn<QString>("refused"); // where nothing listens for it; empty: not tried
    QTest::newRow("IPv4 loopback") << "127.0.0.1"
                                   << "127.0.0.1"
                                   << "::1";
    QTest::newRow("IPv6 loopback") << "::1"
                                   << "::1"
                                   << "127.0.0.1";
    QTest::newRow("IPv4 any") << "0.0.0.0"
                              << "127.0.0.1"
                              << "::1";
    // The IPv6 "any" takes IPv6 only: an IPv4 client needs its own address in Listen.
    QTest::newRow("IPv6 any") << "::"
                              << "::1"
                              << "127.0.0.1";
}

// Uses its own server beside the one from init(). Port 0 lets the system choose, so the two cannot
// collide, and portOf() tells which port it became.
void NetworkProtocolTest::listensOnEitherFamily()
{
    QFETCH(QString, listen);
    QFETCH(QString, connect);
    QFETCH(QString, refused);
    NetworkServerConfig config = localConfig();
    config.listen = {{QHostAddress(listen), 0}};
    NetworkUpsServer server(config);
    QVERIFY(server.start());
    server.update(mainsSnapshot());
    const quint16 port = portOf(server);
    QVERIFY(port != 0);
    QCOMPARE(server.listening().value(0).address, QHostAddress(listen));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress(connect), port);
    // This blocks without running the event loop. It still succeeds, as the system completes the
    // connection for a listening socket before the server has accepted it.
    QVERIFY(socket.waitForConnected(5000));
    // A whole session in one write: the server has to split it into lines and answer them in
    // order, so the end of the client list marks the end of all four replies.
    socket.write("USERNAME mon\nPASSWORD \"pass word\"\nLOGIN kestrel\nLIST CLIENT kestrel\n");
    QByteArray got;
    // The condition is evaluated again at each try, so the appending inside it gathers the reply
    // piece by piece.
    QTRY_VERIFY((got += socket.readAll()).endsWith("END LIST CLIENT kestrel\n"));
    // The client's address as the logins and the rights see it.
    QVERIFY2(got.contains("\nCLIENT kestrel " + connect.toLatin1() + "\n"), got.constData());

    // A refused connection ends the wait early; the 5 s are spent only if there is no answer at
    // all.
    QTcpSocket other;
    other.connectToHost(QHostAddress(refused), port);
    QVERIFY(!other.waitForConnected(5000));
}

// Runs the tests with a QCoreApplication, which gives the sockets and timers their event loop
// without needing a display.
QTEST_GUILESS_MAIN(NetworkProtocolTest)
#include "test_NetworkProtocol.moc"
