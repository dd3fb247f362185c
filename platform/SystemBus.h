#pragma once

#include <QString>

#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>

// The system bus through libsystemd's sd-bus (the address in DBUS_SYSTEM_BUS_ADDRESS, else the
// system's socket), calling logind. Nothing here waits: the replies are dispatched in the
// caller's event loop (SystemBusWatch).
class SystemBus
{
public:
    struct Unref
    {
        void operator()(sd_bus *bus) const { sd_bus_close_unref(bus); }
        void operator()(sd_bus_message *message) const { sd_bus_message_unref(message); }
    };
    using Message = std::unique_ptr<sd_bus_message, Unref>;

    struct Method
    {
        const char *path;
        const char *interface;
        const char *member;
    };

    static constexpr const char *LogindService = "org.freedesktop.login1";
    static constexpr const char *LogindPath = "/org/freedesktop/login1";
    static constexpr const char *LogindManager = "org.freedesktop.login1.Manager";

    // Starts connecting; the authentication goes on in the caller's event loop.
    SystemBus();

    bool isOpen() const { return m_bus != nullptr && sd_bus_is_open(m_bus.get()) > 0; }
    // Why there is no connection, in the system's words ("No such file or directory").
    QString openError() const { return m_openError; }
    sd_bus *get() const { return m_bus.get(); }

    // Calls a method of logind with the arguments sd_bus_message_append takes for `types`
    // ("" for none), never allowing it to ask the user for a password, and without waiting:
    // `handler` gets the reply (or the error, the limit's too) from sd_bus_process in the
    // caller's event loop. Unreferencing *slot forgets the call and its reply. False with
    // *error set ("<message> (<error name>)") when the call cannot be sent.
    template <typename... Args>
    bool callAsync(const Method &method, std::chrono::milliseconds limit,
                   sd_bus_message_handler_t handler, void *userdata, sd_bus_slot **slot,
                   QString *error, const char *types, Args... args)
    {
        const Message request = newCall(method, error, types, args...);
        if (!request)
            return false;
        const int r = sd_bus_call_async(m_bus.get(), slot, request.get(), handler, userdata,
                                        uint64_t(std::chrono::microseconds(limit).count()));
        if (r < 0)
            *error = failure(r, nullptr);
        return r >= 0;
    }

    // The text of a negative errno.
    static QString errnoText(int r);
    // "<message> (<error name>)" of an error reply.
    static QString errorText(const sd_bus_error *error) { return failure(-EIO, error); }

private:
    // The method call with its arguments, or null with *error set.
    template <typename... Args>
    Message newCall(const Method &method, QString *error, const char *types, Args... args)
    {
        sd_bus_message *request = nullptr;
        int r = newCall(method, &request);
        Message owned(request);
        if constexpr (sizeof...(Args) > 0) {
            if (r >= 0)
                r = sd_bus_message_append(request, types, args...);
        }
        if (r < 0) {
            *error = failure(r, nullptr);
            return {};
        }
        return owned;
    }
    int newCall(const Method &method, sd_bus_message **request);
    static QString failure(int r, const sd_bus_error *error);

    std::unique_ptr<sd_bus, Unref> m_bus;
    QString m_openError;
};
