#pragma once

#include "integrations/HttpConfig.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

class HttpStatusServer;
class IntegrationStateFeed;
class MainController;
class UpsSnapshotFeed;

// Builds the HTTP server of [Http] when it has a listen address and connects it: fed with the
// run's state as the integrations see it, and its UPS commands sent on the UPS line.
class HttpWiring : public QObject
{
    Q_OBJECT
public:
    HttpWiring(MainController &controller, HttpConfig config, const UpsSnapshotFeed &ups,
               const QString &upsName, QObject *parent = nullptr);
    ~HttpWiring() override;

    bool serving() const { return m_server != nullptr; }

private:
    std::unique_ptr<IntegrationStateFeed> m_feed;
    std::unique_ptr<HttpStatusServer> m_server;
    QDateTime m_refusalLogged;
    int m_refused = 0;
};
