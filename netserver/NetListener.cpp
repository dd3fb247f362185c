/*
 * Opens a listening TCP socket for a configured endpoint and hands out the clients that queue on
 * it. listen() turns the endpoint into a socket address, sets the options, binds, and ties a read
 * notifier on the descriptor to pending(); the receiver of that signal calls accept(), which gives
 * one client per call with its address as text. Both share the descriptor and the notifier, so
 * listen() has to succeed before accept() is used. A failure of listen() is kept for
 * errorString(), one of accept() goes to the debug log.
 */
#include "netserver/NetListener.h"

#include "netserver/NetLog.h"

#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads errno, so it must run before any call that could overwrite it, such as close().
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The socket address of `endpoint`; false for an address that is neither IPv4 nor IPv6.
bool socketAddress(const NetworkServerConfig::Endpoint &endpoint, sockaddr_storage *out,
                   socklen_t *size)
{
    *out = sockaddr_storage{};
    const QHostAddress &a = endpoint.address;
    if (a.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(out);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(endpoint.port);
        v4->sin_addr.s_addr = htonl(a.toIPv4Address());
        *size = sizeof *v4;
        return true;
    }
    // "Any" of both families goes on as the IPv6 wildcard; listen() then switches IPV6_V6ONLY off
    // for it.
    if (a.protocol() != QAbstractSocket::IPv6Protocol &&
        a.protocol() != QAbstractSocket::AnyIPProtocol)
        return false;
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(out);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(endpoint.port);
    const Q_IPV6ADDR bytes = a.toIPv6Address();
    std::memcpy(&v6->sin6_addr, &bytes, sizeof bytes);
    // A scope is either an interface index or an interface name: "2" is used as 2, "eth0" is
    // looked up. An unknown name gives 0, which is no scope.
    if (!a.scopeId().isEmpty()) {
        bool numeric = false;
        const uint index = a.scopeId().toUInt(&numeric);
        v6->sin6_scope_id =
            numeric ? index : ::if_nametoindex(a.scopeId().toLocal8Bit().constData());
    }
    *size = sizeof *v6;
    return true;
}

QString peerText(const sockaddr_storage &address)
{
    char text[INET6_ADDRSTRLEN];
    if (address.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        return QString::fromLatin1(::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text));
    }
    const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
    // A socket serving both families sees an IPv4 client as a mapped IPv6 address. The IPv4
    // address is its last four bytes, 12 to 15, and only those are printed.
    if (address.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
        return QString::fromLatin1(
            ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text));
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address)).toString();
}

} // namespace

NetListener::NetListener(QObject *parent) : QObject(parent) {}

NetListener::~NetListener()
{
    // The notifier goes before its descriptor, so that it never watches a closed number.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool NetListener::listen(const NetworkServerConfig::Endpoint &endpoint)
{
    sockaddr_storage address;
    socklen_t size = 0;
    if (!socketAddress(endpoint, &address, &size)) {
        m_error = QStringLiteral("not an IPv4 or IPv6 address");
        return false;
    }
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = systemError();
        return false;
    }
    const int on = 1;
    // A v6 address is the v6 one only; "any" of both families takes both.
    const int v6Only = endpoint.address.protocol() == QAbstractSocket::IPv6Protocol ? 1 : 0;
    // A client of this protocol speaks first. The kernel hands a connection over once its
    // first bytes are there (a silent one after a second), so accepting it and answering its
    // first request take one wake-up.
    const int deferSeconds = 1;
    // The chain stops at the first failure and leaves its errno for the message. The options come
    // before bind(), which takes SO_REUSEADDR and IPV6_V6ONLY into account. getsockname() then
    // overwrites the address with the bound one.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        (address.ss_family == AF_INET6 &&
         ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only) != 0) ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr *>(&address), size) != 0 ||
        ::listen(fd, Backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        m_error = systemError();
        ::close(fd);
        return false;
    }
    // Members change only after every step has worked, so a failed attempt leaves nothing but the
    // error text.
    m_fd = fd;
    m_endpoint = endpoint;
    // With port 0 the kernel picks a free port, so the number comes from the bound address and not
    // from the configuration.
    m_endpoint.port = ntohs(address.ss_family == AF_INET
                                ? reinterpret_cast<const sockaddr_in &>(address).sin_port
                                : reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &NetListener::pending);
    return true;
}

int NetListener::accept(QString *peer)
{
    for (;;) {
        sockaddr_storage address;
        socklen_t size = sizeof address;
        const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr *>(&address), &size,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            *peer = peerText(address);
            return fd;
        }
        // A signal, or a client that gave up while queued, does not mean that the queue is empty:
        // the next one is tried.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // Out of descriptors or memory: the waiting client stays queued, and the listener
            // would wake at once again and again. It rests a moment instead.
            const QString reason = systemError();
            qCDebug(lcNet) << "accepting failed:" << reason << "- resting"
                           << RetryAfterFailure.count() << "ms";
            m_notifier->setEnabled(false);
            // The listener is the timer's context, so the call is dropped if the listener is
            // destroyed during the rest.
            QTimer::singleShot(RetryAfterFailure, this, [this] { m_notifier->setEnabled(true); });
        }
        return -1;
    }
}
