// The server with the network UPS tools' own clients: upsc reads it, a secondary upsmon
// follows it and shuts its machine down (a recorder here) when FSD is set.
#include "NetClient.h"
#include "support/FileBytes.h"
#include "support/NeededTool.h"
#include "support/ReadmeText.h"
#include "support/TempProgramFolder.h"
#include "support/UpsmonProcess.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Runs the installed upsc, upsmon, upscmd, upsrw and upslog against a NetworkUpsServer living in
// the test process, and checks what the tools print, log or do. Server and tools share one event
// loop, so every wait for a tool has to keep that loop turning or the server cannot answer. Each
// test gets a fresh server on mains power from init(), and one of them starts a second server of
// its own that requires TLS. A tool that is not installed leads to the missing-tool skip. Expected
// values such as 220.5 V and load 45 come from mainsSnapshot().
class NetworkClientsTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, and cleanup() after it, so
    // no state passes between rows.
    void init();
    void cleanup();
    void upscListsAndFollowsAMainsFailure();
    void secondaryUpsmonShutsDownOnFsd();
    void upscmdWaitsForTheCommand();
    void clearToolsUnderRequireTlsSayWhatTheReadmeSays_data();
    void clearToolsUnderRequireTlsSayWhatTheReadmeSays();
    void upsrwFindsNothingWritable();
    void upslogLogsTheStatus();

private:
    // The local server's users, with passwords the tools can send.
    static NetworkServerConfig clientsConfig();
    // Runs the program to its end while the server keeps answering on this event loop.
    QByteArray run(const QString &program, const QStringList &args, int *exitCode,
                   QByteArray *errors = nullptr);
    // Holds the port of m_server, so it is valid only after init() and never names the separate
    // TLS server.
    QString ups() const { return QStringLiteral("kestrel@127.0.0.1:%1").arg(portOf(*m_server)); }

    // Declared before the server, and so destroyed after it, the same order as in cleanup().
    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<NetworkUpsServer> m_server;
};

// Adds a primary and a secondary to the users of localConfig(), so that one server can show both a
// command accepted and the same kind of request refused for its role.
NetworkServerConfig NetworkClientsTest::clientsConfig()
{
    NetworkServerConfig config = localConfig();
    // The tools send a password as it stands, unquoted: one without quotes or backslashes.
    config.users.insert(QStringLiteral("boss"),
                        {NetworkServerConfig::Role::Primary, QStringLiteral("b0ss"), {}});
    config.users.insert(QStringLiteral("follower"),
                        {NetworkServerConfig::Role::Secondary, QStringLiteral("f0llow"), {}});
    return config;
}

void NetworkClientsTest::init()
{
    m_folder = std::make_unique<TempProgramFolder>();
    m_server = std::make_unique<NetworkUpsServer>(clientsConfig());
    QVERIFY(m_server->start());
    // Without this first snapshot the tools would have no values to compare with.
    m_server->update(mainsSnapshot());
}

void NetworkClientsTest::cleanup()
{
    // The server goes first, while its program folder still exists.
    m_server.reset();
    m_folder.reset();
}

// Gives back stdout and, if asked, stderr. The exit code is -1 when the program crashed or had to
// be killed after 20 s, so a check for 0 fails then, while a check for "not 0" alone passes:
// callers that expect a refusal also check the error text.
QByteArray NetworkClientsTest::run(const QString &program, const QStringList &args, int *exitCode,
                                   QByteArray *errors)
{
    QProcess p;
    // Only the answer: it reports its TLS set-up on stderr.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    // Waiting with waitForFinished() here would block the event loop, and the server in this same
    // thread would never answer the tool.
    const bool ended = QTest::qWaitFor([&p] { return p.state() == QProcess::NotRunning; }, 20000);
    if (!ended) {
        p.kill();
        // Lets the killed process be reaped before its output is read and the QProcess goes away.
        p.waitForFinished(2000);
    }
    *exitCode = ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (errors)
        *errors = p.readAllStandardError();
    return p.readAllStandardOutput();
}

void NetworkClientsTest::upscListsAndFollowsAMainsFailure()
{
    const QString upsc = QStandardPaths::findExecutable(QStringLiteral("upsc"));
    if (upsc.isEmpty())
        SKIP_MISSING_TOOL("upsc", "nut-client");
    const QString ups = QStringLiteral("kestrel@127.0.0.1:%1").arg(portOf(*m_server));

    int code = 0;
    const QByteArray all = run(upsc, {ups}, &code);
    QCOMPARE(code, 0);
    for (const char *line :
         {"battery.charge: 96\n", "input.voltage: 220.5\n", "output.voltage: 220.0\n",
          "ups.status: OL\n", "device.model: KX 1000 \"Pro\"\n", "ups.load: 45\n",
          "ups.temperature: 25.0\n", "ups.timer.shutdown: -1\n"})
        QVERIFY2(all.contains(line), all.constData());

    // The same server now reports a failure: ups.status goes from OL to ALARM OB, and
    // ups.timer.shutdown from -1, no countdown, to 280.
    UpsSnapshot failed = mainsSnapshot(QStringLiteral("10010000"));
    failed.countdownSeconds = 280;
    m_server->update(failed);
    QCOMPARE(run(upsc, {ups, QStringLiteral("ups.status")}, &code), QByteArray("ALARM OB\n"));
    QCOMPARE(run(upsc, {ups, QStringLiteral("ups.timer.shutdown")}, &code), QByteArray("280\n"));

    // Listing asks the host for its UPS names, so the argument is host and port without
    // "kestrel@".
    const QByteArray list = run(
        upsc, {QStringLiteral("-l"), QStringLiteral("127.0.0.1:%1").arg(portOf(*m_server))}, &code);
    QCOMPARE(list, QByteArray("kestrel\n"));
}

void NetworkClientsTest::secondaryUpsmonShutsDownOnFsd()
{
    const QString upsmon = UpsmonProcess::program();
    if (upsmon.isEmpty())
        SKIP_MISSING_TOOL("upsmon", "nut-client");
    // Only one upsmon can run per machine, so one already running makes this test impossible
    // rather than failed.
    if (const QString other = UpsmonProcess::otherInstance(); !other.isEmpty())
        QSKIP(qPrintable(other));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString recorded = dir.filePath(QStringLiteral("shutdown-ran"));
    const QString recorder = dir.filePath(QStringLiteral("record-shutdown.sh"));
    {
        // Stands in for the real shutdown command: it only appends a line to a file, and the
        // file's existence is the proof that upsmon ran it.
        QVERIFY(!writeShellScript(recorder, "echo shutdown >> '" + recorded.toUtf8() + "'\n")
                     .isEmpty());
    }
    {
        QFile f(dir.filePath(QStringLiteral("upsmon.conf")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The first arg() fills %1 with the port; the second fills %2 and %3 in one pass, so a
        // percent sign in a path is not taken for a place marker. The one supply counts 1 and
        // MINSUPPLIES is 1, so losing it is enough to shut down. Polling each second and no final
        // delay keep the test within its time limits.
        f.write(QStringLiteral("MONITOR kestrel@127.0.0.1:%1 1 follower f0llow secondary\n"
                               "MINSUPPLIES 1\n"
                               "SHUTDOWNCMD \"%2\"\n"
                               "POWERDOWNFLAG %3\n"
                               "POLLFREQ 1\nPOLLFREQALERT 1\nDEADTIME 10\nFINALDELAY 0\n"
                               "NOTIFYFLAG ONLINE IGNORE\nNOTIFYFLAG ONBATT IGNORE\n"
                               "NOTIFYFLAG LOWBATT IGNORE\nNOTIFYFLAG FSD IGNORE\n"
                               "NOTIFYFLAG COMMOK IGNORE\nNOTIFYFLAG COMMBAD IGNORE\n"
                               "NOTIFYFLAG SHUTDOWN IGNORE\nNOTIFYFLAG NOCOMM IGNORE\n")
                    .arg(portOf(*m_server))
                    .arg(recorder, dir.filePath(QStringLiteral("killpower")))
                    .toUtf8());
        f.close();
        // The file holds a password, so only its owner may read it.
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }

    UpsmonProcess monitor(dir.path());
    monitor.start(upsmon);
    const bool loggedIn = monitor.waitFor([this] { return m_server->loginCount() == 1; }, 15000);
    // Asked before the login is checked: a second instance never logs in, and would otherwise show
    // as a failure instead of a skip.
    if (monitor.refusedAsSecondInstance())
        QSKIP("another upsmon started on this machine meanwhile; upsmon allows one per machine");
    QVERIFY2(loggedIn, monitor.output().constData());
    // Nothing may have run yet, or the file found at the end would not prove that FSD caused it.
    QVERIFY(!QFile::exists(recorded));

    m_server->beginShutdown();
    int ran = 0;
    // The wait below ends after 20 s, before these 30 s are over, so the callback has to come from
    // the secondary logging out and not from the time running out.
    m_server->waitForClientsThen([&ran] { ++ran; }, std::chrono::seconds(30));
    const bool gone = QTest::qWaitFor([&ran] { return ran == 1; }, 20000);
    QVERIFY2(gone, monitor.output().constData());
    QCOMPARE(m_server->loginCount(), 0);
    // The shutdown command may run after the logout, so the file gets a wait of its own.
    QVERIFY(QTest::qWaitFor([&recorded] { return QFile::exists(recorded); }, 10000));
}

void NetworkClientsTest::upscmdWaitsForTheCommand()
{
    const QString upscmd = QStandardPaths::findExecutable(QStringLiteral("upscmd"));
    if (upscmd.isEmpty())
        SKIP_MISSING_TOOL("upscmd", "nut-client");
    QSignalSpy sent(m_server.get(), &NetworkUpsServer::instantCommand);
    int code = 0;
    QByteArray errors;
    // With -w upscmd waits for the outcome of the command, which it prints on stderr; that is why
    // the check reads errors and not the returned output.
    run(upscmd,
        {QStringLiteral("-u"), QStringLiteral("boss"), QStringLiteral("-p"), QStringLiteral("b0ss"),
         QStringLiteral("-w"), ups(), QStringLiteral("test.battery.start.quick")},
        &code, &errors);
    QVERIFY2(code == 0, errors.constData());
    QCOMPARE(errors, QByteArray("SUCCESS\n"));
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).value<UpsCommand>(), UpsCommand::of(UpsCommand::Kind::QuickTest));

    // A secondary is refused, and nothing goes out.
    run(upscmd,
        {QStringLiteral("-u"), QStringLiteral("follower"), QStringLiteral("-p"),
         QStringLiteral("f0llow"), QStringLiteral("-w"), ups(), QStringLiteral("beeper.toggle")},
        &code, &errors);
    QVERIFY(code != 0);
    QVERIFY2(errors.contains("ERR ACCESS-DENIED"), errors.constData());
    // Still the one signal of the quick test above.
    QCOMPARE(sent.count(), 1);

    // The list with the descriptions.
    const QByteArray list = run(upscmd, {QStringLiteral("-l"), ups()}, &code);
    QCOMPARE(code, 0);
    QVERIFY2(list.contains("shutdown.stop - Stop a shutdown in progress\n"), list.constData());
    QVERIFY2(list.contains("beeper.toggle - Toggle the UPS beeper\n"), list.constData());
}

void NetworkClientsTest::clearToolsUnderRequireTlsSayWhatTheReadmeSays_data()
{
    QTest::addColumn<QString>("tool");
    // Split at spaces later, so no single argument may contain one.
    QTest::addColumn<QString>("arguments"); // UPS: where the UPS goes
    QTest::newRow("upscmd") << "upscmd"
                            << "-u boss -p b0ss UPS beeper.toggle";
    QTest::newRow("upsrw") << "upsrw"
                           << "-s ups.load=5 -u boss -p b0ss UPS";
}

void NetworkClientsTest::clearToolsUnderRequireTlsSayWhatTheReadmeSays()
{
    QFETCH(QString, tool);
    QFETCH(QString, arguments);
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        SKIP_MISSING_TOOL(qPrintable(tool), "nut-client");
    if (!tlsInstalled())
        SKIP_MISSING_TOOL("openssl (or Qt's TLS support)", "openssl");
    // Declared before the server, so that the folder is removed only after the server is gone.
    QTemporaryDir dir;
    const auto server = tlsServer(clientsConfig(), true, dir);
    QVERIFY(server);
    QSignalSpy sent(server.get(), &NetworkUpsServer::instantCommand);

    // These tools never switch to TLS: the refused USERNAME and PASSWORD pass unnoticed, and
    // the request then finds no user, as the network tools' own server answers it.
    const QStringList words =
        arguments
            .replace(QStringLiteral("UPS"),
                     QStringLiteral("kestrel@127.0.0.1:%1").arg(portOf(*server)))
            .split(u' ');
    int code = 0;
    QByteArray errors;
    run(program, words, &code, &errors);
    QVERIFY(code != 0);
    const QByteArray said = errors.trimmed();
    QCOMPARE(said, QByteArray("Unexpected response from upsd: ERR USERNAME-REQUIRED"));
    // The README may break the sentence over lines: simplified() turns each run of white space
    // into one space before the search. The quotes around it require the whole message, not a part
    // of it.
    QVERIFY2(readmeBytes().simplified().contains('"' + said + '"'),
             "the README does not quote what the tool says");
    QCOMPARE(sent.count(), 0);
}

void NetworkClientsTest::upsrwFindsNothingWritable()
{
    const QString upsrw = QStandardPaths::findExecutable(QStringLiteral("upsrw"));
    if (upsrw.isEmpty())
        SKIP_MISSING_TOOL("upsrw", "nut-client");
    int code = 0;
    QByteArray errors;
    // Without -s upsrw only lists the writable variables; having none is no error.
    run(upsrw, {ups()}, &code, &errors);
    QCOMPARE(code, 0);
    // The login is checked before the variable: a wrong password learns nothing of it.
    run(upsrw,
        {QStringLiteral("-s"), QStringLiteral("ups.load=5"), QStringLiteral("-u"),
         QStringLiteral("boss"), QStringLiteral("-p"), QStringLiteral("guess"), ups()},
        &code, &errors);
    QVERIFY(code != 0);
    QVERIFY2(errors.contains("ERR ACCESS-DENIED"), errors.constData());
    // The same request with the right password gets past the login and is refused for the variable
    // itself.
    run(upsrw,
        {QStringLiteral("-s"), QStringLiteral("ups.load=5"), QStringLiteral("-u"),
         QStringLiteral("boss"), QStringLiteral("-p"), QStringLiteral("b0ss"), ups()},
        &code, &errors);
    QVERIFY(code != 0);
    QVERIFY2(errors.contains("ERR READONLY"), errors.constData());
}

void NetworkClientsTest::upslogLogsTheStatus()
{
    const QString upslog = QStandardPaths::findExecutable(QStringLiteral("upslog"));
    if (upslog.isEmpty())
        SKIP_MISSING_TOOL("upslog", "nut-client");
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("ups.log"));
    QProcess logger;
    logger.setProcessChannelMode(QProcess::MergedChannels);
    // In the foreground (-F) the process started here is the one that logs, so the guard below can
    // stop it. Its PID file goes to the temporary folder, and it writes a line each second.
    logger.start(upslog, {QStringLiteral("-F"), QStringLiteral("-s"), ups(), QStringLiteral("-l"),
                          log, QStringLiteral("-i"), QStringLiteral("1"), QStringLiteral("-p"),
                          dir.filePath(QStringLiteral("upslog")), QStringLiteral("-f"),
                          QStringLiteral("%VAR ups.status% %VAR input.voltage% %VAR ups.load%")});
    // Runs also when the check below fails and returns early, and before logger and dir are
    // destroyed, so no upslog outlives the test.
    const auto stop = qScopeGuard([&logger] {
        logger.terminate();
        if (!logger.waitForFinished(3000))
            logger.kill();
        logger.waitForFinished(2000);
    });
    // The format gives status, input voltage and load: "OL 220.5 45". Retrying keeps the event
    // loop running, which the server needs to answer upslog.
    QTRY_VERIFY_WITH_TIMEOUT(readFileBytes(log).contains("OL 220.5 45\n"), 10000);
}

// Gives the tests an event loop without needing a display.
QTEST_GUILESS_MAIN(NetworkClientsTest)
#include "test_NetworkClients.moc"
