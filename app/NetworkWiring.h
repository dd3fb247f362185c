#pragma once

#include "common/UpsReading.h"
#include "netserver/NetworkUpsServer.h"
#include "netserver/UpsSnapshot.h"
#include "power/PowerOffGate.h"

#include <QObject>
#include <QString>

#include <memory>

class MainController;
class MainState;

// The network UPS server as the run uses it: fed with each decoded reading, the link's loss
// and the countdown, asked for the UPS commands of primary clients and for the
// forced shutdown, and holding the power-off until the other machines have logged out.
class NetworkWiring : public QObject, public PowerOffGate
{
    Q_OBJECT
public:
    // Nothing is served when platform.ini configures no listen address.
    NetworkWiring(MainState &state, MainController &controller, const QString &programFolder,
                  QObject *parent = nullptr);
    ~NetworkWiring() override;

    bool serving() const { return m_server != nullptr; }
    void whenClear(std::function<void()> next) override;

private:
    void feed();

    MainController &m_controller;
    std::unique_ptr<NetworkUpsServer> m_server;
    UpsSnapshot m_snapshot;
};
