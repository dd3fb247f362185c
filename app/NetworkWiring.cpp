/*
 * Puts the run's UPS on the network and, through a local socket, before this machine's desktops.
 * With neither asked for, the constructor returns early and the server stays null, which
 * statusLines() and followBattery() test for. Otherwise snapshots flow from the feed to the
 * server, client commands and forced shutdowns go back to the link and the shutdown sequence, and
 * the server is told when that sequence begins or is called off. The destructor takes back the
 * power-off gate.
 */
#include "app/NetworkWiring.h"

#include "app/BatteryWiring.h"
#include "app/MainController.h"
#include "app/UpsSnapshotFollow.h"
#include "mainmodel/MainState.h"
#include "records/EventLog.h"

#include <QHostAddress>

#include <algorithm>

NetworkWiring::NetworkWiring(MainController &controller, NetworkServerConfig config,
                             const QString &localSocket, QObject *parent)
    : QObject(parent), m_controller(controller),
      m_feed(controller.powerState(), controller.upsLink().linkState())
{
    // Read before the move below, after which `config` can no longer be relied on for its
    // settings.
    const bool network = config.enabled();
    if (!network && localSocket.isEmpty())
        return;
    m_server = std::make_unique<NetworkUpsServer>(std::move(config));
    // With the local socket alone the server object exists for the listener, but is not started.
    if (network)
        m_server->start();
    if (!localSocket.isEmpty()) {
        m_local = std::make_unique<LocalNutListener>(*m_server);
        if (!m_local->listen(localSocket))
            WriteLog(QStringLiteral("The desktops cannot follow this run: %1")
                         .arg(m_local->errorString()),
                     Priority::Err);
    }

    UpsLink &link = controller.upsLink();
    ShutdownSequence &shutdown = controller.shutdownSequence();
    connect(&m_feed, &UpsSnapshotFeed::changed, m_server.get(), &NetworkUpsServer::update);
    followRun(m_feed, controller);

    connect(m_server.get(), &NetworkUpsServer::instantCommand, &link, &UpsLink::sendCommand);
    // The server has noted who asked (FSD or the switch-off command) just before.
    connect(m_server.get(), &NetworkUpsServer::forcedShutdownRequested, &shutdown, [&shutdown] {
        shutdown.forceShutdown(QStringLiteral("Shutdown asked for by a network client"));
    });
    connect(&shutdown, &ShutdownSequence::begun, m_server.get(), &NetworkUpsServer::beginShutdown);
    connect(&shutdown, &ShutdownSequence::calledOff, m_server.get(),
            &NetworkUpsServer::endShutdown);
    m_gate = std::make_unique<NetworkClientsGate>(*m_server);
    // The sequence gets a bare pointer; the gate stays owned here, hence the destructor's part.
    shutdown.setPowerOffGate(m_gate.get());
    m_stageView =
        std::make_unique<StageView>(controller.mainState().controls, controller.countdown());
    connect(m_server.get(), &NetworkUpsServer::stageForced, m_stageView.get(),
            &StageView::showForced);
    connect(m_server.get(), &NetworkUpsServer::stageCleared, m_stageView.get(),
            &StageView::showCleared);
}

QStringList NetworkWiring::statusLines() const
{
    if (!m_server)
        return {};
    NetworkLogins logins = m_server->logins();
    // By served name, then by address, numerically: the same order at every query.
    std::sort(logins.begin(), logins.end(), [](const NetworkLogin &a, const NetworkLogin &b) {
        const QHostAddress x(a.address);
        const QHostAddress y(b.address);
        if (a.served != b.served)
            return a.served < b.served;
        if (x.protocol() == QAbstractSocket::IPv4Protocol &&
            y.protocol() == QAbstractSocket::IPv4Protocol)
            return x.toIPv4Address() < y.toIPv4Address();
        return a.address < b.address;
    });
    QStringList lines{QStringLiteral("NetworkClients: %1").arg(logins.size())};
    for (qsizetype i = 0; i < logins.size(); ++i) {
        const NetworkLogin &l = logins[i];
        // The one call with four strings fills %2 to %5 in a single pass, so a "%3" inside a user
        // name stays as it is. The stage brings its own leading space, and leaves none behind when
        // it is empty.
        lines << QStringLiteral("NetworkClient(%1): %2 %3 %4%5")
                     .arg(i)
                     .arg(l.address, l.user, l.upsName,
                          l.stage.isEmpty() ? QString() : QStringLiteral(" stage ") + l.stage);
    }
    const NetworkServerConfig &config = m_server->config();
    for (qsizetype i = 0; i < config.stages.size(); ++i) {
        const NetworkServerConfig::Stage &stage = config.stages[i];
        lines << QStringLiteral("NetworkStage(%1): %2 %3 %4 %5")
                     .arg(i)
                     .arg(stage.name, config.stageUpsName(stage))
                     .arg(stage.secondsLeft)
                     .arg(m_server->stageShowsFsd(int(i)) ? QStringLiteral("FSD")
                                                          : QStringLiteral("-"));
    }
    return lines;
}

NetworkWiring::~NetworkWiring()
{
    // The gate dies with this object, so the sequence must not keep the pointer. A different gate
    // set since then is left in place.
    ShutdownSequence &shutdown = m_controller.shutdownSequence();
    if (m_gate && shutdown.powerOffGate() == m_gate.get())
        shutdown.setPowerOffGate(nullptr);
}

void NetworkWiring::followBattery(const BatteryWiring &battery)
{
    if (!m_server)
        return;
    // Holds `battery` by reference, and the connection to the link below does not end with it:
    // `battery` has to outlive this object.
    const auto handOn = [this, &battery] {
        m_feed.batteryChanged(battery.facts(m_feed.snapshot().selfTest));
    };
    connect(&battery, &BatteryWiring::factsChanged, this, handOn);
    // The time left moves with each reply's load and voltage.
    connect(&m_controller.upsLink(), &UpsLink::replyDecoded, this, handOn);
    handOn();
}

void NetworkWiring::serveSettingsToDesktops(const ServedSettings &settings)
{
    // m_local is made only after m_server, so the server is there too.
    if (m_local)
        m_server->setLocalSettings(settings.variables());
}
