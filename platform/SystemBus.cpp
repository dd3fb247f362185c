#include "platform/SystemBus.h"

#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Until the bus has authenticated us and answered Hello, or the deadline passes.
int waitUntilReady(sd_bus *bus, Clock::time_point deadline)
{
    for (;;) {
        int r = sd_bus_is_ready(bus);
        if (r != 0)
            return r;
        r = sd_bus_process(bus, nullptr);
        if (r < 0)
            return r;
        if (r > 0)
            continue;
        const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return -ETIMEDOUT;
        r = sd_bus_wait(bus, uint64_t(left.count()));
        if (r < 0)
            return r;
    }
}

} // namespace

SystemBus::SystemBus()
{
    sd_bus *bus = nullptr;
    const int r = sd_bus_open_system(&bus);
    if (r < 0) {
        m_openError = errnoText(r);
        return;
    }
    m_bus.reset(bus);
}

QString SystemBus::errnoText(int r)
{
    return QString::fromLocal8Bit(std::strerror(-r));
}

QString SystemBus::failure(int r, const sd_bus_error *error)
{
    sd_bus_error own{};
    if (error == nullptr || !sd_bus_error_is_set(error)) {
        sd_bus_error_set_errno(&own, r);
        error = &own;
    }
    const QString name = QString::fromUtf8(error->name);
    const QString message = error->message ? QString::fromUtf8(error->message) : name;
    const QString text = QStringLiteral("%1 (%2)").arg(message, name);
    sd_bus_error_free(&own);
    return text;
}

int SystemBus::newCall(const Method &method, sd_bus_message **request)
{
    if (!m_bus)
        return -ENOTCONN;
    int r = sd_bus_message_new_method_call(m_bus.get(), request, LogindService, method.path,
                                           method.interface, method.member);
    if (r >= 0)
        r = sd_bus_message_set_allow_interactive_authorization(*request, 0);
    return r;
}

SystemBus::Message SystemBus::send(sd_bus_message *request, std::chrono::milliseconds limit,
                                   QString *error)
{
    const Clock::time_point deadline = Clock::now() + limit;
    int r = waitUntilReady(m_bus.get(), deadline);
    if (r < 0) {
        *error = failure(r, nullptr);
        return {};
    }
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        *error = failure(-ETIMEDOUT, nullptr);
        return {};
    }
    sd_bus_error callError{};
    sd_bus_message *reply = nullptr;
    r = sd_bus_call(m_bus.get(), request, uint64_t(left.count()), &callError, &reply);
    Message owned(reply);
    if (r < 0) {
        *error = failure(r, &callError);
        owned.reset();
    }
    sd_bus_error_free(&callError);
    return owned;
}
