/*
 * Carries one bus call from its start to a single answered signal. A reply, a lost connection and
 * the time limit all end in answer(), which keeps the first outcome and leaves the signal to a
 * zero timer. That timer runs deliver(), which drops the connection before it emits.
 */
#include "platform/LogindCall.h"

#include "platform/SystemBusWatch.h"

LogindCall::LogindCall(std::chrono::milliseconds limit, QObject *parent)
    : QObject(parent), m_limit(limit)
{
    m_limitTimer.setSingleShot(true);
    // A coarse timer may be 5% off, half a second in 10 s; sd-bus's own limit lies only one second
    // behind.
    m_limitTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_limitTimer, &QTimer::timeout, this, [this] {
        const auto seconds = std::chrono::duration<double>(m_limit).count();
        answer({false, {}, QStringLiteral("no answer within %1 s").arg(seconds)});
    });
    m_delivery.setSingleShot(true);
    connect(&m_delivery, &QTimer::timeout, this, &LogindCall::deliver);
}

LogindCall::~LogindCall()
{
    forget();
}

int LogindCall::onReply(sd_bus_message *reply, void *self, sd_bus_error *)
{
    static_cast<LogindCall *>(self)->replied(reply);
    return 0;
}

void LogindCall::replied(sd_bus_message *reply)
{
    if (sd_bus_message_is_method_error(reply, nullptr)) {
        answer({false, {}, SystemBus::errorText(sd_bus_message_get_error(reply))});
        return;
    }
    char type = 0;
    const char *value = nullptr;
    // The text belongs to the message, so it is copied into a QString here. A reply of another
    // type or without arguments still counts as success, with an empty value.
    if (sd_bus_message_peek_type(reply, &type, nullptr) > 0 &&
        (type == SD_BUS_TYPE_STRING || type == SD_BUS_TYPE_OBJECT_PATH) &&
        sd_bus_message_read_basic(reply, type, &value) > 0)
        answer({true, QString::fromUtf8(value), {}});
    else
        answer({true, {}, {}});
}

void LogindCall::watch()
{
    m_watch = std::make_unique<SystemBusWatch>(m_bus->get());
    connect(m_watch.get(), &SystemBusWatch::lost, this, [this](int r) {
        answer({false,
                {},
                QStringLiteral("the system bus closed the connection (%1)")
                    .arg(SystemBus::errnoText(r))});
    });
    m_limitTimer.start(m_limit);
}

void LogindCall::answer(LogindClient::Reply reply)
{
    // The first word stands: a bus that closes after its error reply adds nothing.
    if (m_delivery.isActive())
        return;
    // Still being dispatched, which keeps it alive until then.
    m_slot = sd_bus_slot_unref(m_slot);
    m_limitTimer.stop();
    m_answer = std::move(reply);
    m_delivery.start(0);
}

void LogindCall::deliver()
{
    // Everything is cleared first and the reply moved to a local, so a receiver may call start()
    // again from the signal.
    forget();
    const LogindClient::Reply reply = std::move(m_answer);
    emit answered(reply);
}

void LogindCall::forget()
{
    // An answer taken but not yet delivered is dropped too, so a restarted call never reports the
    // old result.
    m_delivery.stop();
    m_limitTimer.stop();
    m_slot = sd_bus_slot_unref(m_slot);
    m_watch.reset();
    m_bus.reset();
}
