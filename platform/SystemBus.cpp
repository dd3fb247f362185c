/*
 * Opens the system bus and prepares logind calls and the texts of their errors. When opening fails
 * the object stays usable without a bus: openError tells why, and each new call is refused with
 * -ENOTCONN.
 */
#include "platform/SystemBus.h"

#include <cstring>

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
    // sd-bus returns errno negated, strerror wants it positive: -2 becomes 2.
    return QString::fromLocal8Bit(std::strerror(-r));
}

QString SystemBus::failure(int r, const sd_bus_error *error)
{
    sd_bus_error own{};
    // Without an error reply, one is built from the errno, so both cases yield a name and a
    // message.
    if (error == nullptr || !sd_bus_error_is_set(error)) {
        sd_bus_error_set_errno(&own, r);
        error = &own;
    }
    const QString name = QString::fromUtf8(error->name);
    const QString message = error->message ? QString::fromUtf8(error->message) : name;
    const QString text = QStringLiteral("%1 (%2)").arg(message, name);
    // Freed only after both texts are copied, since error may point at own.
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
