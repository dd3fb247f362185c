#include "app/NetworkWiring.h"

#include "app/BatteryWiring.h"
#include "app/MainController.h"
#include "app/UpsSnapshotFollow.h"
#include "records/EventLog.h"

NetworkWiring::NetworkWiring(MainController &controller, NetworkServerConfig config,
                             const QString &localSocket, QObject *parent)
    : QObject(parent), m_controller(controller),
      m_feed(controller.powerState(), controller.upsLink().linkState())
{
    const bool network = config.enabled();
    if (!network && localSocket.isEmpty())
        return;
    m_server = std::make_unique<NetworkUpsServer>(std::move(config));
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
    shutdown.setPowerOffGate(m_gate.get());
}

NetworkWiring::~NetworkWiring()
{
    ShutdownSequence &shutdown = m_controller.shutdownSequence();
    if (m_gate && shutdown.powerOffGate() == m_gate.get())
        shutdown.setPowerOffGate(nullptr);
}

void NetworkWiring::followBattery(const BatteryWiring &battery)
{
    if (!m_server)
        return;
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
    if (m_local)
        m_server->setLocalSettings(settings.variables());
}
