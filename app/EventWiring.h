#pragma once

#include "integrations/EventCommand.h"
#include "integrations/EventSource.h"
#include "integrations/OutboxQueue.h"
#include "integrations/WebhookPoster.h"

#include <QObject>
#include <QString>

#include <memory>

class BatteryWiring;
class MainController;
class NetworkUpsServer;
class PlatformFile;
struct UpsSourceConfig;

// The run's events for the world beyond the desktop: the event source fed by the typed state of
// the controller's classes, and what platform.ini asks to be told of them, the event command
// ([Events]) and the webhook ([Webhook]), the latter through the queue in the program folder.
class EventWiring : public QObject
{
    Q_OBJECT
public:
    EventWiring(MainController &controller, const PlatformFile &platformFile,
                const QString &upsName, QObject *parent = nullptr);
    ~EventWiring() override;

    // UPSNAME: the followed server's UPS (ups@host), the service's when following it, else the
    // name the network server serves this one under.
    static QString upsNameFor(const UpsSourceConfig &source, const PlatformFile &platformFile);

    const EventSource &events() const { return m_events; }
    // The replacement reminder and the self-tests' warnings are events too.
    void followBattery(const BatteryWiring &battery);
    // A stage's FSD is an event too.
    void followStages(const NetworkUpsServer &server);
    // The messages that wait for the network (outbox.queue), made at its first use.
    OutboxQueue &outbox();

private:
    EventSource m_events;
    std::unique_ptr<EventCommand> m_command;
    std::unique_ptr<OutboxQueue> m_outbox;
    std::unique_ptr<WebhookPoster> m_webhook;
};
