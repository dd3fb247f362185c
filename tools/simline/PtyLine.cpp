/*
 * Runs the master side of a pseudo-terminal from the Qt event loop without ever blocking it.
 * open() must succeed before anything else, since it creates the descriptors and both notifiers.
 * Incoming bytes are drained by readAvailable() and emitted as received(); outgoing ones collect
 * in m_unsent, which flushUnsent() empties as far as the terminal takes them.
 */
#include "simline/PtyLine.h"

#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Reads errno, so it has to be called straight after the call that failed.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

PtyLine::PtyLine(QObject *parent) : QObject(parent)
{
    m_readRetry.setSingleShot(true);
    // The timer is started only by readAvailable(), so the notifier exists by the time this runs.
    connect(&m_readRetry, &QTimer::timeout, this, [this] { m_readNotifier->setEnabled(true); });
}

PtyLine::~PtyLine()
{
    // The notifiers go first, because they must not watch a descriptor that is already closed.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

// After a failure the descriptors opened so far stay in the members, and the destructor closes
// them.
bool PtyLine::open(QString *error)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) {
        *error = systemError("posix_openpt");
        return false;
    }
    char name[256];
    // The slave can be opened only once it has been granted and unlocked.
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
        ::ptsname_r(m_master, name, sizeof name) != 0) {
        *error = systemError("pseudo-terminal set-up");
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        *error = systemError("open pseudo-terminal slave");
        return false;
    }
    termios mode{};
    if (::tcgetattr(m_slave, &mode) == 0) {
        // Raw: no CR to LF on input and no echo of the monitor's commands back to it.
        ::cfmakeraw(&mode);
        ::cfsetispeed(&mode, B2400);
        ::cfsetospeed(&mode, B2400);
        ::tcsetattr(m_slave, TCSANOW, &mode);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &PtyLine::readAvailable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    // A terminal with room is writable nearly all the time, so a notifier left on with nothing to
    // send would keep the loop spinning.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &PtyLine::flushUnsent);
    return true;
}

void PtyLine::readAvailable()
{
    // Read everything buffered: one notification may carry several commands.
    QByteArray bytes;
    char chunk[4096];
    // The master is non-blocking, so a drained queue ends the loop with EAGAIN instead of hanging
    // the program.
    for (;;) {
        const ssize_t got = ::read(m_master, chunk, sizeof chunk);
        if (got > 0) {
            bytes.append(chunk, static_cast<qsizetype>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // EIO would repeat at once for as long as it lasts; look again a little later
            // instead of spinning.
            m_readNotifier->setEnabled(false);
            m_readRetry.start(200ms);
        }
        break;
    }
    // Bytes read before an error are still delivered. They can hold half a command or several, so
    // the receiver has to find the boundaries.
    if (!bytes.isEmpty())
        emit received(bytes);
}

void PtyLine::write(const QByteArray &bytes)
{
    m_unsent += bytes;
    // The oldest bytes go: 65000 waiting plus 1000 new makes 66000, and the first 464 are lost.
    if (m_unsent.size() > MaxUnsentBytes)
        m_unsent = m_unsent.right(MaxUnsentBytes);
    flushUnsent();
}

void PtyLine::flushUnsent()
{
    while (!m_unsent.isEmpty()) {
        const ssize_t put =
            ::write(m_master, m_unsent.constData(), static_cast<size_t>(m_unsent.size()));
        if (put > 0) {
            // A write may take only part; the rest keeps its place at the front.
            m_unsent.remove(0, static_cast<qsizetype>(put));
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        // Anything but a full queue will not get better by waiting for it.
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            m_unsent.clear();
        break;
    }
    m_writeNotifier->setEnabled(!m_unsent.isEmpty());
}
