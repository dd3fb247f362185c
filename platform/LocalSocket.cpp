/*
 * Opens local stream sockets as plain descriptors, either connected or listening. Both functions
 * build socket and address in openFor, then connect or bind; a failure after that closes the
 * descriptor, while a success hands it to the caller to close. The error pointer must not be null,
 * as failures write through it.
 */
#include "platform/LocalSocket.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A socket and the address of `path`, or -1 with the reason.
int openFor(const QString &path, int flags, sockaddr_un *address, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    // The >= leaves one byte of sun_path for the terminating NUL, which the zeroed address already
    // holds.
    if (name.isEmpty() || name.size() >= qsizetype(sizeof address->sun_path)) {
        *error = QStringLiteral("%1: no path a socket can have").arg(path);
        return -1;
    }
    std::memcpy(address->sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (fd < 0)
        *error = systemError();
    return fd;
}

} // namespace

int connectLocalSocket(const QString &path, bool nonBlocking, QString *error)
{
    sockaddr_un address;
    const int fd = openFor(path, nonBlocking ? SOCK_NONBLOCK : 0, &address, error);
    if (fd < 0)
        return -1;
    // The error text is taken before close, which may overwrite errno.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        *error = systemError();
        ::close(fd);
        return -1;
    }
    return fd;
}

int listenLocalSocket(const QString &path, QString *error)
{
    sockaddr_un address;
    const int fd = openFor(path, SOCK_NONBLOCK, &address, error);
    if (fd < 0)
        return -1;
    // bind creates the socket file and fails when the path already exists.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
        *error = QStringLiteral("%1: %2").arg(path, systemError());
        ::close(fd);
        return -1;
    }
    return fd;
}
