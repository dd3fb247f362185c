// The server with the network UPS tools' own clients: upsc reads it, a secondary upsmon
// follows it and shuts its machine down (a recorder here) when FSD is set.
#include "NetClient.h"
#include "support/TempProgramFolder.h"
#include "support/UpsmonProcess.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class NetworkClientsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void upscListsAndFollowsAMainsFailure();
    void secondaryUpsmonShutsDownOnFsd();

private:
    // Runs the program to its end while the server keeps answering on this event loop.
    QByteArray run(const QString &program, const QStringList &args, int *exitCode);

    std::unique_ptr<TempProgramFolder> m_folder;
    std::unique_ptr<NetworkUpsServer> m_server;
};

void NetworkClientsTest::init()
{
    m_folder = std::make_unique<TempProgramFolder>();
    NetworkServerConfig config = localConfig();
    config.users.insert(QStringLiteral("follower"),
                        {NetworkServerConfig::Role::Secondary, QStringLiteral("f0llow"), {}});
    m_server = std::make_unique<NetworkUpsServer>(config);
    QVERIFY(m_server->start());
    m_server->update(mainsSnapshot());
}

void NetworkClientsTest::cleanup()
{
    m_server.reset();
    m_folder.reset();
}

QByteArray NetworkClientsTest::run(const QString &program, const QStringList &args, int *exitCode)
{
    QProcess p;
    // Only the answer: it reports its TLS set-up on stderr.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    const bool ended = QTest::qWaitFor([&p] { return p.state() == QProcess::NotRunning; }, 20000);
    if (!ended) {
        p.kill();
        p.waitForFinished(2000);
    }
    *exitCode = ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

void NetworkClientsTest::upscListsAndFollowsAMainsFailure()
{
    const QString upsc = QStandardPaths::findExecutable(QStringLiteral("upsc"));
    if (upsc.isEmpty())
        QSKIP("upsc is not installed (Debian package nut-client)");
    const QString ups = QStringLiteral("kestrel@127.0.0.1:%1").arg(portOf(*m_server));

    int code = 0;
    const QByteArray all = run(upsc, {ups}, &code);
    QCOMPARE(code, 0);
    for (const char *line : {"battery.charge: 96\n", "input.voltage: 220.5\n", "ups.status: OL\n",
                             "device.model: KX 1000 \"Pro\"\n", "ups.load: 45\n"})
        QVERIFY2(all.contains(line), all.constData());

    UpsSnapshot failed = mainsSnapshot();
    failed.applyStatusBits(u"1000");
    failed.countdownSeconds = 280;
    m_server->update(failed);
    QCOMPARE(run(upsc, {ups, QStringLiteral("ups.status")}, &code), QByteArray("OB\n"));
    QCOMPARE(run(upsc, {ups, QStringLiteral("battery.runtime")}, &code), QByteArray("280\n"));

    const QByteArray list = run(
        upsc, {QStringLiteral("-l"), QStringLiteral("127.0.0.1:%1").arg(portOf(*m_server))}, &code);
    QCOMPARE(list, QByteArray("kestrel\n"));
}

void NetworkClientsTest::secondaryUpsmonShutsDownOnFsd()
{
    const QString upsmon = UpsmonProcess::program();
    if (upsmon.isEmpty())
        QSKIP("upsmon is not installed (Debian package nut-client)");
    if (const QString other = UpsmonProcess::otherInstance(); !other.isEmpty())
        QSKIP(qPrintable(other));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString recorded = dir.filePath(QStringLiteral("shutdown-ran"));
    const QString recorder = dir.filePath(QStringLiteral("record-shutdown.sh"));
    {
        QFile f(recorder);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho shutdown >> '" + recorded.toUtf8() + "'\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    {
        QFile f(dir.filePath(QStringLiteral("upsmon.conf")));
        QVERIFY(f.open(QIODevice::WriteOnly));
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
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    }

    UpsmonProcess monitor(dir.path());
    monitor.start(upsmon);
    const bool loggedIn = monitor.waitFor([this] { return m_server->loginCount() == 1; }, 15000);
    if (monitor.refusedAsSecondInstance())
        QSKIP("another upsmon started on this machine meanwhile; upsmon allows one per machine");
    QVERIFY2(loggedIn, monitor.output().constData());
    QVERIFY(!QFile::exists(recorded));

    m_server->beginShutdown();
    int ran = 0;
    m_server->waitForClientsThen([&ran] { ++ran; }, std::chrono::seconds(30));
    const bool gone = QTest::qWaitFor([&ran] { return ran == 1; }, 20000);
    QVERIFY2(gone, monitor.output().constData());
    QCOMPARE(m_server->loginCount(), 0);
    QVERIFY(QTest::qWaitFor([&recorded] { return QFile::exists(recorded); }, 10000));
}

QTEST_GUILESS_MAIN(NetworkClientsTest)
#include "test_NetworkClients.moc"
