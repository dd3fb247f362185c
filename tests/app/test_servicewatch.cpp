// The desktop program noticing a service that starts, or goes, while it runs: the service's
// socket in a folder of the test's own, each look a tick the test gives.
#include "app/ServiceWatch.h"
#include "mainmodel/MainState.h"
#include "netserver/LocalNutListener.h"
#include "netserver/NetClient.h"
#include "power/ShutdownSequence.h"
#include "support/FakeCloserRunner.h"
#include "support/FakePowerOff.h"
#include "support/FakeSerialLine.h"
#include "support/TempProgramFolder.h"
#include "upslink/SerialCommandSink.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The service on the socket: its network server on a local listener, with no network address.
struct Service
{
    explicit Service(const QString &path)
    {
        NetworkServerConfig config = localConfig();
        config.listen.clear();
        server = std::make_unique<NetworkUpsServer>(config);
        listener = std::make_unique<LocalNutListener>(*server);
        listening = listener->listen(path);
    }
    std::unique_ptr<NetworkUpsServer> server;
    std::unique_ptr<LocalNutListener> listener;
    bool listening = false;
};

} // namespace

class ServiceWatchTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void aloneFindsAServiceThatReadsItsUps_data();
    void aloneFindsAServiceThatReadsItsUps();
    void followingNoticesTheServiceGone();
    void notDuringTheRunsOwnShutdown_data();
    void notDuringTheRunsOwnShutdown();

private:
    QString socketPath() const { return m_dir->filePath(QStringLiteral("ups.sock")); }
    std::unique_ptr<ServiceWatch> watch(bool following)
    {
        return std::make_unique<ServiceWatch>(socketPath(), QStringLiteral("kestrel"), following,
                                              *m_shutdown);
    }

    std::unique_ptr<TempProgramFolder> m_folder; // the event log
    std::unique_ptr<QTemporaryDir> m_dir;
    MainState m_main;
    FakeSerialLine m_line;
    SerialCommandSink m_commands{m_line};
    FakeCloserRunner m_closer;
    FakePowerOff m_powerOff;
    PowerState m_power;
    std::unique_ptr<ShutdownSequence> m_shutdown;
};

void ServiceWatchTest::init()
{
    m_folder = std::make_unique<TempProgramFolder>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_shutdown = std::make_unique<ShutdownSequence>(m_commands, m_closer, m_powerOff, m_power);
}

void ServiceWatchTest::cleanup()
{
    m_shutdown.reset();
    m_dir.reset();
    m_folder.reset();
}

void ServiceWatchTest::aloneFindsAServiceThatReadsItsUps_data()
{
    QTest::addColumn<QString>("there");    // what is at the socket's path
    QTest::addColumn<bool>("answered");    // a service answered the look
    QTest::addColumn<bool>("readsItsUps"); // and reads its UPS: the desktop hands over

    QTest::newRow("a service reading its UPS") << "service on mains" << true << true;
    // Its line busy (the desktop's own, say) or not yet read: the desktop goes on alone.
    QTest::newRow("a service without readings") << "service without readings" << true << false;
    QTest::newRow("nothing") << "nothing" << false << false;
    QTest::newRow("a file, not a socket") << "file" << false << false;
}

void ServiceWatchTest::aloneFindsAServiceThatReadsItsUps()
{
    QFETCH(QString, there);
    QFETCH(bool, answered);
    QFETCH(bool, readsItsUps);
    std::unique_ptr<Service> service;
    if (there.startsWith(QLatin1String("service"))) {
        service = std::make_unique<Service>(socketPath());
        QVERIFY(service->listening);
        if (there == QLatin1String("service on mains"))
            service->server->update(mainsSnapshot());
    } else if (there == QLatin1String("file")) {
        QFile file(socketPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    auto w = watch(false);
    QSignalSpy looked(w.get(), &ServiceWatch::looked);
    QSignalSpy ready(w.get(), &ServiceWatch::serviceReady);

    w->tick();
    if (answered) {
        QTRY_COMPARE(looked.size(), 1);
        QCOMPARE(looked[0][0].toBool(), true);
        QCOMPARE(looked[0][1].toBool(), readsItsUps);
        // A look is no login: the service's power-off never waits for it.
        QCOMPARE(service->server->loginCount(), 0);
    }
    QCOMPARE(ready.size(), readsItsUps ? 1 : 0);
    if (!service)
        QCOMPARE(looked.size(), 0); // nothing to connect to

    // The service without readings gets one: the next look hands over, and only once.
    if (service && !readsItsUps) {
        service->server->update(mainsSnapshot());
        w->tick();
        QTRY_COMPARE(ready.size(), 1);
    }
    w->tick();
    w->tick();
    QCOMPARE(ready.size(), service ? 1 : 0);
}

void ServiceWatchTest::followingNoticesTheServiceGone()
{
    auto service = std::make_unique<Service>(socketPath());
    QVERIFY(service->listening);
    auto w = watch(true);
    QSignalSpy looked(w.get(), &ServiceWatch::looked);
    QSignalSpy gone(w.get(), &ServiceWatch::serviceGone);

    w->tick();
    QCOMPARE(looked.takeFirst().at(0).toBool(), true);
    // A restart of the service: away for one look, back at the next.
    service.reset();
    QVERIFY(!QFile::exists(socketPath()));
    w->tick();
    QCOMPARE(looked.takeFirst().at(0).toBool(), false);
    service = std::make_unique<Service>(socketPath());
    w->tick();
    QCOMPARE(looked.takeFirst().at(0).toBool(), true);
    QCOMPARE(gone.size(), 0);

    // Stopped: gone after LostAfterLooks looks running, said once.
    service.reset();
    for (int i = 0; i < ServiceWatch::LostAfterLooks - 1; ++i)
        w->tick();
    QCOMPARE(gone.size(), 0);
    w->tick();
    QCOMPARE(gone.size(), 1);
    w->tick();
    QCOMPARE(gone.size(), 1);
}

void ServiceWatchTest::notDuringTheRunsOwnShutdown_data()
{
    QTest::addColumn<bool>("following");
    QTest::newRow("alone, a service comes") << false;
    QTest::newRow("following, the service goes") << true;
}

void ServiceWatchTest::notDuringTheRunsOwnShutdown()
{
    QFETCH(bool, following);
    auto service = std::make_unique<Service>(socketPath());
    service->server->update(mainsSnapshot());
    if (following)
        service.reset();
    auto w = watch(following);
    QSignalSpy looked(w.get(), &ServiceWatch::looked);
    QSignalSpy ready(w.get(), &ServiceWatch::serviceReady);
    QSignalSpy gone(w.get(), &ServiceWatch::serviceGone);

    m_shutdown->ShutdownSystem(ShutdownReason::Menu);
    QVERIFY(shutdownBegun(m_shutdown->phase()));
    for (int i = 0; i <= ServiceWatch::LostAfterLooks; ++i)
        w->tick();
    QCOMPARE(looked.size(), 0);
    QCOMPARE(ready.size(), 0);
    QCOMPARE(gone.size(), 0);
}

QTEST_GUILESS_MAIN(ServiceWatchTest)
#include "test_servicewatch.moc"
