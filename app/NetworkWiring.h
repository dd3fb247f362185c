#pragma once

#include "config/ServedSettings.h"
#include "mainmodel/StageView.h"
#include "netserver/LocalNutListener.h"
#include "netserver/NetworkClientsGate.h"
#include "netserver/NetworkServerConfig.h"
#include "netserver/NetworkUpsServer.h"
#include "netserver/UpsSnapshotFeed.h"

#include <QObject>
#include <QString>

#include <memory>

class BatteryWiring;
class MainController;

// Builds the network UPS server of the run and connects it: fed with each decoded reading and
// the power state, the link and the countdown, asked for the UPS commands of primary clients and
// for the forced shutdown, and holding the power-off until the other machines have logged out.
class NetworkWiring : public QObject
{
    Q_OBJECT
public:
    // Nothing is served when `config` has no listen address and no `localSocket` is given; on
    // that socket the desktops of this machine follow the run.
    NetworkWiring(MainController &controller, NetworkServerConfig config,
                  const QString &localSocket = QString(), QObject *parent = nullptr);
    ~NetworkWiring() override;

    bool serving() const { return m_server != nullptr; }
    // Null when nothing is served.
    NetworkUpsServer *server() const { return m_server.get(); }
    // For --status: who is logged in to which served name (a stage's or the main one), and
    // each stage's number and FSD.
    QStringList statusLines() const;
    // What the desktops on the local socket are shown of the run's settings.
    void serveSettingsToDesktops(const ServedSettings &settings);
    // Serves the battery's date, measured runtime and last self-test.
    void followBattery(const BatteryWiring &battery);

private:
    MainController &m_controller;
    std::unique_ptr<NetworkUpsServer> m_server;
    std::unique_ptr<LocalNutListener> m_local;
    std::unique_ptr<NetworkClientsGate> m_gate;
    std::unique_ptr<StageView> m_stageView;
    UpsSnapshotFeed m_feed;
};
