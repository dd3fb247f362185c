/*
 * Carries one client's bytes over a plain descriptor or, after startServerEncryption(), over a
 * QSslSocket; m_tls decides which way a method goes. In plain use write() sends directly and keeps
 * in m_output what the kernel refuses, and the poller calls sendWaiting() until that is gone.
 * m_reading and m_writing hold what is wanted, and watch() must follow a change of them to tell
 * the poller. m_fd is -1 once the descriptor is closed or handed to TLS.
 */
#include "netserver/NetStream.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <array>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

// What one recv() takes at most; the caller's buffer grows only by what came.
constexpr qsizetype ReadAtOnce = 16 * 1024;

// No failure: the kernel has no bytes to give or no room to take any just now.
bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

} // namespace

// Adding only registers the handler. Nothing is reported before watch() in the constructor's body,
// when all members are set.
NetStream::NetStream(int descriptor, NetPoller &poller, QObject *parent)
    : QObject(parent), m_fd(descriptor), m_poller(poller),
      m_key(poller.add(descriptor, [this](NetPoller::Ready ready) {
          if (ready == NetPoller::Ready::Read)
              emit readable();
          else
              sendWaiting();
      }))
{
    watch();
}

void NetStream::watch()
{
    m_poller.setWatched(m_key, m_fd >= 0 && m_reading, m_fd >= 0 && m_writing);
}

NetStream::~NetStream()
{
    closeDescriptor();
    m_poller.remove(m_key);
}

void NetStream::closeDescriptor()
{
    m_reading = m_writing = false;
    // The descriptor leaves the epoll set while it is still open; once closed, its number may
    // belong to another connection.
    watch();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

NetStream::Read NetStream::read(QByteArray &to, qsizetype max)
{
    if (m_tls) {
        const qsizetype before = to.size();
        to += m_tls->read(std::min<qint64>(m_tls->bytesAvailable(), max));
        // More means only that max was reached: with exactly max bytes held, the next call adds
        // nothing and returns Drained.
        return to.size() - before == max ? Read::More : Read::Drained;
    }
    if (m_fd < 0)
        return Read::End;
    std::array<char, ReadAtOnce> buffer;
    // One call takes 16384 bytes at most, so 40000 waiting bytes need three: 16384, 16384 and
    // 7232. max must be above 0, since a recv() of nothing returns 0, which counts as the end
    // below.
    const qsizetype want = std::min<qsizetype>(max, ReadAtOnce);
    ssize_t got;
    do {
        got = ::recv(m_fd, buffer.data(), std::size_t(want), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return wouldBlock() ? Read::Drained : Read::End;
    if (got == 0)
        return Read::End;
    to.append(buffer.data(), got);
    return got == want ? Read::More : Read::Drained;
}

qint64 NetStream::bytesAvailable() const
{
    return m_tls ? m_tls->bytesAvailable() : 0;
}

bool NetStream::write(QByteArrayView bytes)
{
    if (m_tls) {
        // The socket buffers the bytes, so a failed connection shows through ended() and not in
        // this result.
        m_tls->write(bytes.constData(), bytes.size());
        return true;
    }
    if (m_fd < 0)
        return false;
    qsizetype sent = 0;
    // Behind what already waits nothing may overtake it.
    while (m_output.isEmpty() && sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would by
        // default end the process.
        const ssize_t n =
            ::send(m_fd, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n >= 0) {
            sent += n;
        } else if (wouldBlock()) {
            break;
        } else if (errno != EINTR) {
            // The caller learns of this from the result alone; ended() is not raised inside the
            // call.
            closeDescriptor();
            return false;
        }
    }
    if (sent == bytes.size())
        return true;
    // If the kernel takes 600 of 1000 bytes, the other 400 wait here, and a later write() appends
    // behind them without sending.
    m_output.append(bytes.constData() + sent, bytes.size() - sent);
    m_writing = true;
    watch();
    return true;
}

void NetStream::sendWaiting()
{
    qsizetype sent = 0;
    bool failed = false;
    while (sent < m_output.size()) {
        const ssize_t n = ::send(m_fd, m_output.constData() + sent,
                                 std::size_t(m_output.size() - sent), MSG_NOSIGNAL);
        if (n >= 0) {
            sent += n;
        } else if (wouldBlock()) {
            break;
        } else if (errno != EINTR) {
            failed = true;
            break;
        }
    }
    m_output.remove(0, sent);
    // Both a failure and the end of closeWhenWritten() arrive here. The stream is closed and
    // emptied before ended() is raised, and written() is not raised for this last round.
    if (failed || (m_closing && m_output.isEmpty())) {
        closeDescriptor();
        m_output.clear();
        finish();
        return;
    }
    if (m_output.isEmpty()) {
        m_writing = false;
        watch();
        // Nothing waits any more: the memory goes with it.
        m_output = QByteArray();
    }
    // Comes last, so that a handler calling write() finds m_output and m_writing up to date.
    if (sent > 0)
        emit written();
}

void NetStream::finish()
{
    // A failing TLS socket reports both its error and its disconnection.
    if (std::exchange(m_finished, true))
        return;
    emit ended();
}

void NetStream::flush()
{
    if (m_tls)
        m_tls->flush();
}

qint64 NetStream::bytesToWrite() const
{
    return m_tls ? m_tls->bytesToWrite() : m_output.size();
}

void NetStream::setReading(bool on)
{
    if (!m_tls && m_fd >= 0 && on != m_reading) {
        m_reading = on;
        watch();
    }
}

bool NetStream::closeWhenWritten()
{
    if (m_tls) {
        if (m_tls->state() != QAbstractSocket::ConnectedState || m_tls->bytesToWrite() == 0)
            return false;
        // Sends what waits before it disconnects; the disconnected signal then leads to ended().
        m_tls->disconnectFromHost();
        return true;
    }
    if (m_fd < 0 || m_output.isEmpty())
        return false;
    // sendWaiting() closes the descriptor once m_output is empty. Until then no further requests
    // are reported.
    m_closing = true;
    m_reading = false;
    watch();
    return true;
}

void NetStream::abort()
{
    // Marks the end as already reported, which keeps finish() silent.
    m_finished = true;
    if (m_tls) {
        // The signals are cut first, because aborting the socket can emit them at once.
        m_tls->disconnect(this);
        m_tls->abort();
        return;
    }
    closeDescriptor();
    m_output.clear();
}

bool NetStream::startServerEncryption(const QSslCertificate &certificate, const QSslKey &key)
{
    if (m_tls || m_fd < 0 || !m_output.isEmpty())
        return false;
    // The socket's own notifiers take the descriptor's events from here on.
    m_reading = false;
    watch();
    auto *tls = new QSslSocket(this);
    // Qt reads no more than this ahead of us, so a client whose answers wait is held back by
    // TCP instead of by our memory.
    tls->setReadBufferSize(ReadAtOnce);
    if (!tls->setSocketDescriptor(m_fd)) {
        delete tls;
        return false;
    }
    // The socket owns the descriptor now. With -1 here, closeDescriptor() cannot close it a second
    // time.
    m_fd = -1;
    m_tls = tls;
    // Connected before the handshake starts, so that its failure is heard too.
    connect(tls, &QIODevice::readyRead, this, &NetStream::readable);
    connect(tls, &QIODevice::bytesWritten, this, &NetStream::written);
    connect(tls, &QAbstractSocket::disconnected, this, &NetStream::finish);
    connect(tls, &QAbstractSocket::errorOccurred, this, &NetStream::finish);
    tls->setLocalCertificate(certificate);
    tls->setPrivateKey(key);
    tls->startServerEncryption();
    return true;
}
