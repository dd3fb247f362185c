#pragma once

#include "platform/LogindClient.h"
#include "platform/SystemBus.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

class SystemBusWatch;

// One method call of logind, answered from the event loop: on a connection of its own, so that a
// bus restarted since the last call is no matter, and within its limit, the connection's
// authentication included (sd-bus alone would wait far longer for a bus that accepts the
// connection and never answers).
class LogindCall : public QObject
{
    Q_OBJECT
public:
    // Bounds each call, the connection included: an unresponsive bus must not hold the shutdown
    // for long. A call past it is answered as failed.
    static constexpr std::chrono::milliseconds CallLimit{10000};

    explicit LogindCall(std::chrono::milliseconds limit = CallLimit, QObject *parent = nullptr);
    ~LogindCall() override;

    // Sends the call with the arguments sd_bus_message_append takes for `types` ("" for none),
    // forgetting one still unanswered. The answer comes once, never during this call; its value
    // is the reply's first when that is a string or an object path.
    template <typename... Args>
    void start(const SystemBus::Method &method, const char *types, Args... args)
    {
        forget();
        m_bus = std::make_unique<SystemBus>();
        if (!m_bus->isOpen()) {
            answer({false, {}, QStringLiteral("no system D-Bus (%1)").arg(m_bus->openError())});
            return;
        }
        QString error;
        // Our own limit ends the call first, and in its own words.
        if (!m_bus->callAsync(method, m_limit + std::chrono::seconds(1), &onReply, this, &m_slot,
                              &error, types, args...)) {
            answer({false, {}, error});
            return;
        }
        watch();
    }

signals:
    void answered(const LogindClient::Reply &reply);

private:
    static int onReply(sd_bus_message *reply, void *self, sd_bus_error *error);
    void replied(sd_bus_message *reply);
    void watch();
    // Takes the answer; it is raised once the bus has stopped dispatching.
    void answer(LogindClient::Reply reply);
    void deliver();
    // Drops the call and its connection.
    void forget();

    std::chrono::milliseconds m_limit;
    std::unique_ptr<SystemBus> m_bus;
    std::unique_ptr<SystemBusWatch> m_watch; // destroyed before the bus it watches
    sd_bus_slot *m_slot = nullptr;           // while the answer is awaited
    QTimer m_limitTimer;
    QTimer m_delivery;
    LogindClient::Reply m_answer;
};
