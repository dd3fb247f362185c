// Stages of machines that go down before the rest, each served as a UPS of its own: when each
// stage's UPS shows FSD, and what the secondaries logged in to it see.
#include "NetClient.h"
#include "netserver/NetworkStages.h"
#include "support/FileBytes.h"
#include "support/TempProgramFolder.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using Stage = NetworkServerConfig::Stage;

// Seconds of battery left at which each stage goes down. The countdown falls, so the stage with
// the larger number comes first: at 600 "early" is due, at 300 "vms" as well. The steps "out:0"
// and "in:0" below refer to the position in this list.
const QList<Stage> kStages{{QStringLiteral("early"), 600}, {QStringLiteral("vms"), 300}};

// An empty countdown stands for a UPS on battery whose remaining time is not known yet, which is
// different from 0 seconds left.
UpsSnapshot onBattery(std::optional<int> countdown)
{
    UpsSnapshot s = mainsSnapshot(QStringLiteral("10000000"));
    s.countdownSeconds = countdown;
    return s;
}

// The stages that show FSD, by name, blank-separated.
QString forcedNames(const NetworkStages &stages)
{
    // Collected in the order of the stages, not in the order they were forced, so a row can expect
    // "early vms" whichever came first. With no stage forced the result is an empty string.
    QStringList names;
    for (int i = 0; i < stages.count(); ++i) {
        if (stages.forced(i))
            names << stages.stage(i).name;
    }
    return names.join(u' ');
}

// The local test settings with the two stages added, for the tests that go through a real server.
NetworkServerConfig stagedConfig()
{
    NetworkServerConfig config = localConfig();
    config.stages = kStages;
    return config;
}

} // namespace

// Tests the stages on two levels: the rules for showing FSD on a bare NetworkStages, fed step by
// step, and then the same stages behind a running server, seen through client connections.
class NetworkStagesTest : public QObject
{
    Q_OBJECT
private slots:
    void whenEachStageShowsFsd_data();
    void whenEachStageShowsFsd();
    void eachStageIsServedAsAUpsOfItsOwn();
    void theWaitForSecondariesCoversEveryStage();
};

void NetworkStagesTest::whenEachStageShowsFsd_data()
{
    // Steps, blank-separated: a number is a reading on battery with that countdown, "-" one
    // on battery before the countdown runs, "mains" a reading on mains, "link" a lost link
    // (then a reading on mains), "seq" the shutdown sequence, "off" the sequence called off,
    // "out:N" and "in:N" a secondary of stage N logging out and in.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("forced");

    // 601 is one second short of the early stage's 600; the next row shows that the limit itself
    // counts.
    QTest::newRow("nothing before its time") << "- 900 601"
                                             << "";
    QTest::newRow("the early stage at its time") << "- 900 600"
                                                 << "early";
    // The first known countdown is already below both limits, so both stages are forced by one
    // reading, without the countdown having passed through 600 or 300.
    QTest::newRow("a countdown that starts short forces both") << "- 120"
                                                               << "early vms";
    // At 600 only "early" is due; the sequence then forces "vms" too, whatever its own time.
    QTest::newRow("the sequence before the late stage's time") << "- 600 seq"
                                                               << "early vms";
    QTest::newRow("mains back clears a stage nobody left") << "- 600 mains"
                                                           << "";
    // A logout after the FSD means that a secondary has acted on it. The stage goes on showing FSD
    // when mains returns, in contrast to the row above, where nobody left.
    QTest::newRow("mains back keeps a stage a secondary left") << "- 600 out:0 mains"
                                                               << "early";
    // The same logout, but before the FSD: it was no answer to it, so the return of mains clears
    // the stage as usual.
    QTest::newRow("a logout before the stage's FSD loses nobody") << "- out:0 600 mains"
                                                                  << "";
    QTest::newRow("between the stages: the late clears, the early stays") << "- 600 out:0 500 mains"
                                                                          << "early";
    // The secondary is back while mains is present, so the reason for keeping the FSD is gone. On
    // battery, as in the next row, a login doesn't clear it.
    QTest::newRow("a login after mains is back clears a stage kept") << "- 600 out:0 mains in:0"
                                                                     << "";
    QTest::newRow("a login on battery keeps the stage") << "- 600 out:0 in:0"
                                                        << "early";
    // While the sequence runs, mains coming back clears nothing, even though no secondary has
    // left.
    QTest::newRow("mains back during the sequence keeps every stage") << "- 600 seq mains"
                                                                      << "early vms";
    // The sequence had forced both stages. Calling it off clears "vms", which nobody left, and
    // keeps "early" because of its logout.
    QTest::newRow("the sequence called off clears the stages nobody left") << "- 600 out:0 seq off"
                                                                           << "early";
    QTest::newRow("a lost link is no mains return") << "- 600 link"
                                                    << "early";
    // The first step after 600 leaves the FSD standing; the second, a mains reading with the link
    // up, clears it.
    QTest::newRow("mains after the lost link is") << "- 600 link mains"
                                                  << "";
}

void NetworkStagesTest::whenEachStageShowsFsd()
{
    QFETCH(QString, steps);
    QFETCH(QString, forced);
    NetworkStages stages(kStages);
    for (const QString &step : steps.split(u' ', Qt::SkipEmptyParts)) {
        // The flag, not the value, decides whether the step is a reading: toInt returns 0 for "-"
        // or "mains" as well. "-" alone is no number and so reaches its own branch.
        bool number = false;
        const int seconds = step.toInt(&number);
        if (number) {
            stages.update(onBattery(seconds));
        } else if (step == u"-") {
            stages.update(onBattery(std::nullopt));
        } else if (step == u"mains") {
            stages.update(mainsSnapshot());
        } else if (step == u"link") {
            UpsSnapshot lost = mainsSnapshot();
            // All else in this snapshot says mains, so the stages have to look at the link before
            // they believe the power state.
            lost.linkUp = false;
            stages.update(lost);
        } else if (step == u"seq") {
            stages.sequenceBegun();
        } else if (step == u"off") {
            stages.sequenceCalledOff();
        } else if (step.startsWith(u"out:")) {
            // Skips the four characters of "out:", so "out:0" gives stage 0; "in:" below has
            // three.
            stages.loggedOut(step.mid(4).toInt());
        } else if (step.startsWith(u"in:")) {
            stages.loggedIn(step.mid(3).toInt());
        } else {
            // A mistyped step ends the row as a failure instead of being passed over, which could
            // let the row pass for the wrong reason.
            QFAIL(qPrintable(QStringLiteral("unknown step %1").arg(step)));
        }
    }
    QCOMPARE(forcedNames(stages), forced);
}

void NetworkStagesTest::eachStageIsServedAsAUpsOfItsOwn()
{
    TempProgramFolder folder;
    NetworkUpsServer server(stagedConfig());
    QVERIFY(server.start());
    // Attached before the first reading, so that the count of signals further down covers all of
    // them.
    QSignalSpy forced(&server, &NetworkUpsServer::stageForced);
    // 900 is above both limits: the names are served, but no stage shows FSD yet.
    server.update(onBattery(900));

    NetClient list(portOf(server));
    QCOMPARE(list.request("LIST UPS"),
             QByteArray("BEGIN LIST UPS\nUPS kestrel \"Unavailable\"\nUPS kestrel-early "
                        "\"Unavailable\"\nUPS kestrel-vms \"Unavailable\"\nEND LIST UPS\n"));
    // Each secondary has a connection of its own, and the one that asks the questions never sends
    // LOGIN, so it doesn't count as a login.
    NetClient nas(portOf(server));
    QVERIFY(nas.logIn("mon", "\"pass word\""));
    // The name is matched without regard to case, while the replies below spell it as configured.
    QCOMPARE(nas.request("LOGIN KESTREL-EARLY"), QByteArray("OK\n"));
    NetClient host(portOf(server));
    QVERIFY(host.logIn("mon", "\"pass word\""));
    QCOMPARE(host.request("LOGIN kestrel"), QByteArray("OK\n"));
    QCOMPARE(list.request("GET NUMLOGINS kestrel-early"),
             QByteArray("NUMLOGINS kestrel-early 1\n"));
    // A login counts for the served name it was made under and not for the other stages.
    QCOMPARE(list.request("GET NUMLOGINS kestrel-vms"), QByteArray("NUMLOGINS kestrel-vms 0\n"));
    QCOMPARE(list.request("LIST CLIENT kestrel-early"),
             QByteArray("BEGIN LIST CLIENT kestrel-early\nCLIENT kestrel-early 127.0.0.1\n"
                        "END LIST CLIENT kestrel-early\n"));
    const NetworkLogins logins = server.logins();
    QCOMPARE(logins.size(), 2);
    // Looked up by served index instead of position, so the order of the logins doesn't matter.
    // Index 0 is the main name, which makes 1 the early stage.
    const auto early = std::find_if(logins.cbegin(), logins.cend(),
                                    [](const NetworkLogin &l) { return l.served == 1; });
    QVERIFY(early != logins.cend());
    QCOMPARE(early->stage, QStringLiteral("early"));
    QCOMPARE(early->upsName, QStringLiteral("kestrel-early"));
    QCOMPARE(early->user, QStringLiteral("mon"));

    // The same variables under each name, but for the status once the stage's time comes.
    const QByteArray mainVars = list.request("LIST VAR kestrel");
    QByteArray stageVars = list.request("LIST VAR kestrel-early");
    // The names are the one difference allowed: with the stage's name replaced, the two replies
    // must agree byte for byte.
    QCOMPARE(stageVars.replace("kestrel-early", "kestrel"), mainVars);
    // Reaches the early stage's limit and stays above the 300 of "vms", so one name out of three
    // changes its status.
    server.update(onBattery(600));
    QCOMPARE(nas.request("GET VAR kestrel-early ups.status"),
             QByteArray("VAR kestrel-early ups.status \"FSD OB\"\n"));
    QCOMPARE(host.request("GET VAR kestrel ups.status"),
             QByteArray("VAR kestrel ups.status \"OB\"\n"));
    QCOMPARE(list.request("GET VAR kestrel-vms ups.status"),
             QByteArray("VAR kestrel-vms ups.status \"OB\"\n"));
    QCOMPARE(forced.size(), 1);
    QCOMPARE(forced[0][0].toString(), QStringLiteral("early"));
    // False because the stage's own time forced it; for "vms" below it is true, as the shutdown
    // sequence did.
    QCOMPARE(forced[0][1].toBool(), false);
    QVERIFY(readFileBytes(folder.filePath(QStringLiteral("System.log")))
                .contains("Network stage early: FSD on kestrel-early, 600 s of battery left"));

    // Our sequence: the late stage too, and the main name, with only the status served.
    server.beginShutdown();
    // One signal more, for "vms": the early stage already showed FSD and is not announced a second
    // time.
    QCOMPARE(forced.size(), 2);
    QCOMPARE(forced[1][0].toString(), QStringLiteral("vms"));
    QCOMPARE(forced[1][1].toBool(), true);
    QCOMPARE(list.request("LIST VAR kestrel-vms"),
             QByteArray("BEGIN LIST VAR kestrel-vms\nVAR kestrel-vms ups.status \"FSD OB\"\n"
                        "END LIST VAR kestrel-vms\n"));
    QCOMPARE(list.request("GET VAR kestrel-vms battery.charge"), QByteArray("ERR DATA-STALE\n"));
}

void NetworkStagesTest::theWaitForSecondariesCoversEveryStage()
{
    TempProgramFolder folder;
    NetworkUpsServer server(stagedConfig());
    QVERIFY(server.start());
    server.update(onBattery(900));
    // Keeps the clients, and with them their connections, alive after the loop; the order is
    // early, then vms.
    std::vector<std::unique_ptr<NetClient>> clients;
    // Nobody logs in to the main name, so the wait below can depend on nothing but the stages.
    for (const QByteArray ups : {"kestrel-early", "kestrel-vms"}) {
        clients.push_back(std::make_unique<NetClient>(portOf(server)));
        QVERIFY(clients.back()->logIn("mon", "\"pass word\""));
        QCOMPARE(clients.back()->request("LOGIN " + ups), QByteArray("OK\n"));
    }
    server.beginShutdown();
    bool done = false;
    // The 60 seconds are far longer than the QTRY macros wait by default, so a callback within the
    // test comes from the logouts and not from the time running out.
    server.waitForClientsThen([&done] { done = true; }, std::chrono::seconds(60));
    QCOMPARE(clients[0]->request("LOGOUT"), QByteArray("OK Goodbye\n"));
    // Server and client share this thread's event loop, so the count is polled until the server
    // has dealt with the logout. One login remains, and the callback must not have run yet.
    QTRY_COMPARE(server.loginCount(), 1);
    QVERIFY(!done);
    QCOMPARE(clients[1]->request("LOGOUT"), QByteArray("OK Goodbye\n"));
    QTRY_VERIFY(done);
}

QTEST_GUILESS_MAIN(NetworkStagesTest)
#include "test_NetworkStages.moc"
