#include "app/NetworkWiring.h"

#include "app/MainController.h"
#include "common/Module1.h"
#include "records/EventLog.h"

namespace {

} // namespace

NetworkWiring::NetworkWiring(MainController &controller, const QString &programFolder,
                             const QString &localSocket, QObject *parent)
    : QObject(parent), m_controller(controller)
{
    NetworkServerConfig config = NetworkServerConfig::load(programFolder);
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
                         .arg(m_local->errorString()));
    }

    UpsLink &link = controller.upsLink();
    connect(&link, &UpsLink::replyDecoded, this, [this](const UpsReading &reading) {
        m_snapshot.apply(reading);
        feed();
    });
    connect(&link, &UpsLink::linkLost, this, [this] {
        m_snapshot.linkUp = false;
        feed();
    });
    // The countdown's seconds between replies.
    connect(&link, &UpsLink::polled, this, &NetworkWiring::feed);
    connect(m_server.get(), &NetworkUpsServer::instantCommand, &link, &UpsLink::sendCommand);

    ShutdownSequence &shutdown = controller.shutdownSequence();
    connect(m_server.get(), &NetworkUpsServer::forcedShutdownRequested, &shutdown, [&shutdown] {
        if (shutdown.started())
            return;
        // The server has noted who asked (FSD or the switch-off command) just before.
        WriteLog(QStringLiteral("Shutdown asked for by a network client"));
        shutdown.ShutdownSystem(ShutdownReason::Protection);
    });
    connect(&shutdown, &ShutdownSequence::begun, m_server.get(), &NetworkUpsServer::beginShutdown);
    // The switch-off command went out with the power-off request.
    connect(&shutdown, &ShutdownSequence::finished, this, [this](bool poweredOff) {
        if (!poweredOff)
            return;
        m_snapshot.outputOff = true;
        feed();
    });
    shutdown.setPowerOffGate(this);
}

NetworkWiring::~NetworkWiring()
{
    if (m_server)
        m_controller.shutdownSequence().setPowerOffGate(nullptr);
}

void NetworkWiring::feed()
{
    m_snapshot.countdownSeconds = m_controller.countdown().secondsLeft();
    m_snapshot.shutdownDelaySeconds =
        UpsSnapshot::shutdownDelayFor(module1().Settings[SettingsRecord::UpsOffDelay]);
    m_server->update(m_snapshot);
}

void NetworkWiring::whenClear(std::function<void()> next)
{
    m_server->waitForClientsThen(std::move(next), m_server->hostSync());
}
