#include "app/NetworkWiring.h"

#include "app/MainController.h"
#include "common/Module1.h"
#include "mainmodel/MainState.h"
#include "records/EventLog.h"

namespace {

constexpr int kTextSystemShutdown = 38;

} // namespace

NetworkWiring::NetworkWiring(MainState &state, MainController &controller,
                             const QString &programFolder, QObject *parent)
    : QObject(parent), m_state(state), m_controller(controller)
{
    NetworkServerConfig config = NetworkServerConfig::load(programFolder);
    if (!config.enabled())
        return;
    m_server = std::make_unique<NetworkUpsServer>(std::move(config));
    m_server->start();

    UpsLink &link = controller.upsLink();
    // The bits come in the middle of a reply's decoding; the snapshot is taken once the
    // decoding is over, when the link indicator shows the reply too.
    connect(&link, &UpsLink::replyDecoded, this, [this](const UpsReading &reading) {
        if (reading.kind != UpsReading::Kind::Status)
            return;
        m_status = reading.status;
        QMetaObject::invokeMethod(this, &NetworkWiring::feed, Qt::QueuedConnection);
    });
    connect(&link, &UpsLink::linkLost, this, &NetworkWiring::feed);
    connect(&link, &UpsLink::polled, this, &NetworkWiring::feed);
    connect(m_server.get(), &NetworkUpsServer::instantCommand, &link, &UpsLink::sendCommand);

    ShutdownSequence &shutdown = controller.shutdownSequence();
    connect(m_server.get(), &NetworkUpsServer::forcedShutdownRequested, &shutdown, [&shutdown] {
        if (shutdown.started())
            return;
        // The server has noted who asked (FSD or the switch-off command) just before.
        WriteLog(QStringLiteral("Shutdown asked for by a network client"));
        shutdown.ShutdownSystem(kTextSystemShutdown);
    });
    connect(&shutdown, &ShutdownSequence::begun, m_server.get(), &NetworkUpsServer::beginShutdown);
    shutdown.setPowerOffGate(this);
}

NetworkWiring::~NetworkWiring()
{
    if (m_server)
        m_controller.shutdownSequence().setPowerOffGate(nullptr);
}

void NetworkWiring::feed()
{
    m_snapshot = UpsSnapshot{};
    m_snapshot.readMainState(m_state);
    m_snapshot.mainsFailure = m_status.mainsFailed;
    m_snapshot.batteryLow = m_status.batteryLow;
    m_snapshot.bypass = m_status.bypass;
    m_snapshot.upsFailed = m_status.upsFailed;
    m_snapshot.countdownSeconds = m_controller.countdown().secondsLeft();
    m_snapshot.shutdownDelaySeconds =
        UpsSnapshot::shutdownDelayFor(module1().Settings[SettingsRecord::UpsOffDelay]);
    m_server->update(m_snapshot);
}

void NetworkWiring::whenClear(std::function<void()> next)
{
    m_server->waitForClientsThen(std::move(next), m_server->hostSync());
}
