/*
 * Opens both ends of a pseudo-terminal and moves bytes over the master without blocking. A master
 * of -1 marks the pair as unusable or hung up, and the transfer loops test for it on each pass.
 * They run Qt events between attempts, so code under test in the same thread gets its turn.
 */
#include "PtyPair.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0)
        return;
    const char *name = nullptr;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        (name = ::ptsname(master)) == nullptr) {
        ::close(master);
        return;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &tio) != 0) {
        ::close(master);
        // m_master is still -1 here, so isValid() is false; a slave already opened is closed by
        // the destructor.
        return;
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(m_slave, TCSANOW, &tio);
    m_master = master;
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

bool PtyPair::write(const QByteArray &bytes)
{
    const QDeadlineTimer deadline(std::chrono::seconds(5));
    qsizetype done = 0;
    while (m_master >= 0 && done < bytes.size() && !deadline.hasExpired()) {
        const ssize_t n =
            ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        // A write may take only part: if 4 of 10 bytes go out, the next pass sends 6 from offset
        // 4.
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done == bytes.size();
}

QByteArray PtyPair::read(int atLeast, std::chrono::milliseconds timeout)
{
    QByteArray got;
    const QDeadlineTimer deadline(timeout);
    while (m_master >= 0) {
        QCoreApplication::processEvents();
        char chunk[4096];
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n > 0) {
            got.append(chunk, static_cast<qsizetype>(n));
            // Reads on while bytes are at hand, so the result can exceed atLeast; the deadline
            // counts only once a read brings nothing.
            continue;
        }
        if (got.size() >= atLeast || deadline.hasExpired())
            break;
        pollfd pfd{m_master, POLLIN, 0};
        ::poll(&pfd, 1, 10);
    }
    return got;
}

void PtyPair::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

termios PtyPair::slaveAttributes() const
{
    termios tio{};
    ::tcgetattr(m_slave, &tio);
    return tio;
}
