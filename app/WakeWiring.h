#pragma once

#include "wake/UdpWakeSender.h"
#include "wake/WakeConfig.h"
#include "wake/WakeOnReturn.h"
#include "wake/WakeSender.h"

#include <QObject>

#include <memory>

class MainController;
class NetworkUpsServer;
class PlatformFile;

// [Wake] of platform.ini put to work: the UPS's switch-off that comes back by itself, and the
// machines woken once mains is back, fed each decoded status reply after the power-state step
// and told who is logged in to the run's network server (none without one).
class WakeWiring : public QObject, private WakePeers
{
    Q_OBJECT
public:
    WakeWiring(MainController &controller, const PlatformFile &platform,
               const NetworkUpsServer *server, QObject *parent = nullptr);
    ~WakeWiring() override;

    // Null when [Wake] names nothing to wake.
    const WakeOnReturn *wake() const { return m_wake.get(); }

private:
    QList<QHostAddress> loggedInHosts() const override;

    const NetworkUpsServer *m_server;
    std::unique_ptr<UdpWakeSender> m_sender;
    std::unique_ptr<WakeOnReturn> m_wake;
};
