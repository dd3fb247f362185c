#include "netserver/LocalNutListener.h"

#include "netserver/NetLog.h"
#include "netserver/NetworkUpsServer.h"
#include "platform/LocalSocket.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The login name of a user id, or the number when it has none.
QString userName(uid_t uid)
{
    passwd entry{};
    passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

} // namespace

LocalNutListener::LocalNutListener(NetworkUpsServer &server, QObject *parent)
    : QObject(parent), m_server(server)
{
}

LocalNutListener::~LocalNutListener()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    ::unlink(QFile::encodeName(m_path).constData());
}

bool LocalNutListener::listen(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Only a socket is replaced: anything else in its place stays, and the bind fails.
    struct stat st
    {
    };
    if (::lstat(name.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(name.constData());
    const int fd = listenLocalSocket(path, &m_error);
    if (fd < 0)
        return false;
    // Every local user may connect: who they are decides what they may do.
    if (::chmod(name.constData(), 0666) != 0) {
        m_error = QStringLiteral("%1: %2").arg(path, systemError());
        ::close(fd);
        ::unlink(name.constData());
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalNutListener::acceptAll);
    return true;
}

void LocalNutListener::acceptAll()
{
    for (;;) {
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0 && (errno == EINTR || errno == ECONNABORTED))
            continue;
        if (client < 0 && errno != EAGAIN) {
            // Out of descriptors or memory: the waiting peer stays queued, and the listener
            // would wake at once again and again. It rests a moment instead.
            const QString reason = systemError();
            qCDebug(lcNet) << "accepting a local peer failed:" << reason << "- resting"
                           << RetryAfterFailure.count() << "ms";
            m_notifier->setEnabled(false);
            QTimer::singleShot(RetryAfterFailure, this, [this] { m_notifier->setEnabled(true); });
            return;
        }
        if (client < 0)
            return;
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
            const QString reason = systemError();
            qCDebug(lcNet) << "local connection refused: no peer credentials:" << reason;
            ::close(client);
            continue;
        }
        m_server.serveLocal(client, userName(peer.uid));
    }
}
