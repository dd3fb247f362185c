#include "app/NetworkWiring.h"

#include "app/MainController.h"
#include "records/EventLog.h"

NetworkWiring::NetworkWiring(MainController &controller, NetworkServerConfig config,
                             const QString &localSocket, QObject *parent)
    : QObject(parent), m_controller(controller), m_upsName(config.upsName),
      m_feed(controller.powerState(), controller.upsLink().linkState())
{
    UpsLink &link = controller.upsLink();
    const Countdown &countdown = controller.countdown();
    ShutdownSequence &shutdown = controller.shutdownSequence();
    // The feed runs whether or not anything is served here: the other integrations take it too.
    // After the controller's handlers: a reply's power state is written and a loss has been
    // heard by the countdown.
    connect(&link, &UpsLink::replyDecoded, &m_feed, [this, &countdown](const UpsReading &r) {
        m_feed.readingDecoded(r, countdown.secondsLeft());
    });
    connect(&link, &UpsLink::linkLost, &m_feed,
            [this, &countdown] { m_feed.linkLost(countdown.secondsLeft()); });
    // A window reloaded on a new port: what the old line said is stale from now on, even when
    // the new one does not open and nothing is polled.
    connect(&link.linkState(), &LinkState::sourceChanged, &m_feed,
            [this, &countdown] { m_feed.lineOpened(countdown.secondsLeft()); });
    connect(&link, &UpsLink::polled, &m_feed,
            [this, &countdown] { m_feed.countdownChanged(countdown.secondsLeft()); });
    connect(&shutdown, &ShutdownSequence::finished, &m_feed, [this, &countdown](bool poweredOff) {
        m_feed.shutdownFinished(poweredOff, countdown.secondsLeft());
    });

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
    connect(&m_feed, &UpsSnapshotFeed::changed, m_server.get(), &NetworkUpsServer::update);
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

void NetworkWiring::serveSettingsToDesktops(const ServedSettings &settings)
{
    if (m_local)
        m_server->setLocalSettings(settings.variables());
}
