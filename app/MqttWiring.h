#pragma once

#include "app/IntegrationStateFeed.h"
#include "integrations/MqttConfig.h"
#include "integrations/MqttConnection.h"
#include "integrations/MqttEventSender.h"
#include "integrations/MqttPublisher.h"

#include <QObject>

#include <memory>

class EventWiring;
class MainController;
class PlatformFile;

// The broker of [Mqtt], when there is one: the run's state published as it changes, its events
// through the outbox of `events`, and the commands the broker hands on (with Commands=1) sent to
// the UPS as any menu's are.
class MqttWiring : public QObject
{
    Q_OBJECT
public:
    MqttWiring(MainController &controller, EventWiring &events, const MqttConfig &config,
               const QString &upsName, QObject *parent = nullptr);
    // The broker of `file`'s [Mqtt], its problems logged; nothing when there is none.
    static std::unique_ptr<MqttWiring> fromPlatform(MainController &controller, EventWiring &events,
                                                    const PlatformFile &file);
    // Says "offline" and goodbye, so the broker has no will to publish.
    ~MqttWiring() override;

private:
    IntegrationStateFeed m_feed;
    MqttConnection m_connection;
    MqttPublisher m_publisher;
    MqttEventSender m_events;
};
