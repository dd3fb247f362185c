#pragma once

#include "app/IntegrationStateFeed.h"
#include "integrations/HttpConfig.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

class HttpStatusServer;
class MainController;
class PlatformFile;

// The HTTP server of [Http], when it has a listen address: fed with the run's state as the
// integrations see it, and its UPS commands sent on the UPS line as any menu's are.
class HttpWiring : public QObject
{
    Q_OBJECT
public:
    HttpWiring(MainController &controller, HttpConfig config, const QString &upsName,
               QObject *parent = nullptr);
    // The server of `file`'s [Http], its problems logged; nothing when it has no address.
    static std::unique_ptr<HttpWiring> fromPlatform(MainController &controller,
                                                    const PlatformFile &file);
    ~HttpWiring() override;

private:
    IntegrationStateFeed m_feed;
    std::unique_ptr<HttpStatusServer> m_server;
    QDateTime m_refusalLogged;
    int m_refused = 0;
};
