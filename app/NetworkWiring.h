#pragma once

#include "common/UpsReading.h"
#include "netserver/LocalNutListener.h"
#include "netserver/NetworkUpsServer.h"
#include "netserver/UpsSnapshot.h"
#include "power/PowerOffGate.h"

#include <QObject>
#include <QString>

#include <memory>

class MainController;

// The network UPS server as the run uses it: fed with each decoded reading, the link's loss
// and the countdown, asked for the UPS commands of primary clients and for the
// forced shutdown, and holding the power-off until the other machines have logged out.
class NetworkWiring : public QObject, public PowerOffGate
{
    Q_OBJECT
public:
    // Nothing is served when platform.ini configures no listen address and no `localSocket`
    // is given; on that socket the desktops of this machine follow the run.
    NetworkWiring(MainController &controller, const QString &programFolder,
                  const QString &localSocket = QString(), QObject *parent = nullptr);
    ~NetworkWiring() override;

    bool serving() const { return m_server != nullptr; }
    void whenClear(std::function<void()> next) override;

private:
    void feed();

    MainController &m_controller;
    std::unique_ptr<NetworkUpsServer> m_server;
    std::unique_ptr<LocalNutListener> m_local;
    UpsSnapshot m_snapshot;
};
