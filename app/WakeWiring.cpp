/*
 * Reads the wake settings once at construction, then feeds the wake logic from the UPS link's
 * decoded replies. With nothing to wake, construction stops early, so neither sender nor reply
 * connection exists. Otherwise the sender is built first, then the wake object that uses it, then
 * the connection.
 */
#include "app/WakeWiring.h"

#include "app/MainController.h"
#include "common/ProgramFolder.h"
#include "netserver/NetworkUpsServer.h"
#include "platform/PlatformFile.h"
#include "records/EventLog.h"

WakeWiring::WakeWiring(MainController &controller, const PlatformFile &platform,
                       const NetworkUpsServer *server, QObject *parent)
    : QObject(parent), m_server(server)
{
    const WakeConfig config = WakeConfig::from(platform.section(QStringLiteral("Wake")));
    for (const QString &problem : config.problems)
        WriteLog(problem, Priority::Warning);
    // Set before the enabled check, so the UPS's return time applies even when no machine is to be
    // woken.
    controller.shutdownSequence().setSwitchOffReturn(config.upsReturnMinutes);
    if (!config.enabled())
        return;
    // The service serves its desktops with no network address at all.
    if (!server || server->listening().isEmpty())
        WriteLog(QStringLiteral("Wake on return: no network server runs ([Network] Listen), so no "
                                "machine is learned or seen logging back in; those of MAC= are "
                                "sent packets for %1 minutes")
                     .arg(std::chrono::minutes(WakeOnReturn::GiveUpAfter).count()),
                 Priority::Warning);
    m_sender = std::make_unique<UdpWakeSender>(config.broadcast, config.port);
    // Converted here because the base is private: inside make_unique the conversion would not be
    // accessible.
    const WakePeers &peers = *this;
    m_wake = std::make_unique<WakeOnReturn>(config, *m_sender, peers,
                                            programFile(WakeMachines::fileName()));
    const PowerState &power = controller.powerState();
    // Built after the controller, so the power-state step has written the state by now.
    connect(&controller.upsLink(), &UpsLink::replyDecoded, this,
            [this, &power](const UpsReading &reading) {
                // Other reply kinds are skipped; the flags are read afresh at each status reply.
                if (reading.kind == UpsReading::Kind::Status)
                    m_wake->statusRead(power.flags().mainsFailed,
                                       reading.value(UpsReading::BatteryCharge));
            });
}

WakeWiring::~WakeWiring() = default;

QList<QHostAddress> WakeWiring::loggedInHosts() const
{
    // Without a server the list is empty, the same as nobody logged in.
    return m_server ? m_server->loggedInHosts() : QList<QHostAddress>();
}
