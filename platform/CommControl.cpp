#include "platform/CommControl.h"

#include "platform/PlatformLog.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

using namespace std::chrono_literals;

// Long enough for a full driver queue to drain a short command at 2400 baud, short enough
// that a stuck line never freezes the window.
constexpr auto kWriteTimeout = 250ms;
// A line nobody reads (RThreshold 0 and no polling) must not grow without bound; the newest
// bytes are the ones a caller can still use.
constexpr qsizetype kMaxBuffered = 64 * 1024;

struct Speed
{
    int baud;
    speed_t code;
};

constexpr std::array kSpeeds{
    Speed{110, B110},     Speed{300, B300},     Speed{600, B600},       Speed{1200, B1200},
    Speed{2400, B2400},   Speed{4800, B4800},   Speed{9600, B9600},     Speed{19200, B19200},
    Speed{38400, B38400}, Speed{57600, B57600}, Speed{115200, B115200}, Speed{230400, B230400},
};

bool speedCode(int baud, speed_t *code)
{
    for (const Speed &s : kSpeeds) {
        if (s.baud == baud) {
            *code = s.code;
            return true;
        }
    }
    return false;
}

tcflag_t sizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

// A batch: the wire time of a poll, the query with its carriage return and a 48-character
// reply. A reply answered at once so costs one wake-up, not one every few characters, and is
// handed over when the exchange is over on the wire.
constexpr int kBatchCharacters = 4 + 48;

// The time of a batch on the wire, start and stop bits included, bounded so that a slow line
// still hands its bytes over within half a second.
int gatherMilliseconds(int baud, int dataBits, char parity, int stopBits)
{
    const int bitsPerCharacter = 1 + dataBits + (parity == 'N' ? 0 : 1) + stopBits;
    const int ms = (kBatchCharacters * bitsPerCharacter * 1000 + baud - 1) / qMax(1, baud);
    return qBound(1, ms, 500);
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

CommControl::CommControl(const PlatformConfig &config, QObject *parent)
    : QObject(parent), m_config(config),
      m_notifier(new QSocketNotifier(QSocketNotifier::Read, this)), m_gather(new QTimer(this))
{
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &CommControl::startBatch);
    m_gather->setSingleShot(true);
    m_gather->setTimerType(Qt::PreciseTimer);
    connect(m_gather, &QTimer::timeout, this, &CommControl::gatherInterval);
}

CommControl::~CommControl()
{
    closeDevice();
}

bool CommControl::setCommPort(int port)
{
    if (PortOpen()) {
        m_lastError = QStringLiteral("The port number cannot change while the port is open");
        return false;
    }
    if (port < 1) {
        m_lastError = QStringLiteral("Invalid port number %1").arg(port);
        return false;
    }
    m_commPort = port;
    return true;
}

bool CommControl::parseSettings(const QString &text, LineSettings *out)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return false;
    LineSettings line;
    bool ok = false;
    speed_t code = 0;
    line.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || !speedCode(line.baud, &code))
        return false;
    const QString parity = parts[1].trimmed().toUpper();
    if (parity != u"N" && parity != u"E" && parity != u"O")
        return false;
    line.parity = parity[0].toLatin1();
    line.dataBits = parts[2].trimmed().toInt(&ok);
    if (!ok || line.dataBits < 5 || line.dataBits > 8)
        return false;
    line.stopBits = parts[3].trimmed().toInt(&ok);
    if (!ok || (line.stopBits != 1 && line.stopBits != 2))
        return false;
    *out = line;
    return true;
}

bool CommControl::setSettings(const QString &settings)
{
    LineSettings line;
    if (!parseSettings(settings, &line)) {
        m_lastError = QStringLiteral("Invalid line settings \"%1\"").arg(settings);
        return false;
    }
    if (PortOpen() && !applySettings(line))
        return false;
    m_settings = settings;
    m_line = line;
    return true;
}

bool CommControl::applySettings(const LineSettings &line)
{
    termios tio{};
    speed_t code = B2400;
    speedCode(line.baud, &code);
    if (::tcgetattr(m_fd, &tio) != 0) {
        m_lastError = QStringLiteral("COM%1: %2").arg(m_commPort).arg(errnoText(errno));
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD | sizeFlag(line.dataBits);
    if (line.parity != 'N')
        tio.c_cflag |= PARENB;
    if (line.parity == 'O')
        tio.c_cflag |= PARODD;
    if (line.stopBits == 2)
        tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, code) != 0 || ::cfsetospeed(&tio, code) != 0 ||
        ::tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        m_lastError = QStringLiteral("COM%1: the line settings were refused: %2")
                          .arg(m_commPort)
                          .arg(errnoText(errno));
        return false;
    }
    return true;
}

bool CommControl::setPortOpen(bool open)
{
    if (open == PortOpen())
        return true;
    if (open) {
        const bool opened = openDevice();
        qCDebug(lcPlatform).noquote() << QStringLiteral("COM%1").arg(m_commPort)
                                      << (opened ? "opened" : "not opened:") << m_lastError;
        return opened;
    }
    qCDebug(lcPlatform).noquote() << QStringLiteral("COM%1 closed").arg(m_commPort);
    closeDevice();
    m_buffer.clear();
    return true;
}

bool CommControl::openDevice()
{
    const QString path = m_config.devicePath(m_commPort);
    if (path.isEmpty()) {
        m_lastError = QStringLiteral("COM%1 has no device in platform.ini").arg(m_commPort);
        return false;
    }
    const QString where = QStringLiteral("COM%1 (%2)").arg(m_commPort).arg(path);
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENXIO || error == ENODEV)
            m_lastError = where + QStringLiteral(": no such device");
        else if (error == EBUSY)
            m_lastError = where + QStringLiteral(": in use");
        else
            m_lastError = where + QStringLiteral(": ") + errnoText(error);
        return false;
    }
    termios probe{};
    if (::tcgetattr(fd, &probe) != 0) {
        ::close(fd);
        m_lastError = where + QStringLiteral(": not a serial port");
        return false;
    }
    // Advisory, but every instance of this program honours it, whichever name the device was
    // opened by: a lock belongs to the device node, not to the path.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        m_lastError = where + (error == EWOULDBLOCK ? QStringLiteral(": in use")
                                                    : QStringLiteral(": ") + errnoText(error));
        return false;
    }
    m_fd = fd;
    if (!applySettings(m_line)) {
        closeDevice();
        return false;
    }
    // Adapters and UPS cables often draw power from DTR/RTS. A pty has no modem lines and
    // refuses the call; that is fine.
    const int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(m_fd, TIOCMBIS, &lines);
    ::tcflush(m_fd, TCIOFLUSH);
    m_buffer.clear();
    m_lastError.clear();
    m_gather->stop();
    m_notifier->setSocket(m_fd);
    m_notifier->setEnabled(true);
    return true;
}

void CommControl::closeDevice()
{
    if (m_fd < 0)
        return;
    // Disable before closing: a notifier left on a dead or reused descriptor spins.
    m_notifier->setEnabled(false);
    m_gather->stop();
    ::close(m_fd);
    m_fd = -1;
}

void CommControl::setInBufferCount(int count)
{
    if (count != 0)
        return;
    m_buffer.clear();
    if (PortOpen())
        ::tcflush(m_fd, TCIFLUSH);
}

void CommControl::setInputLen(int length)
{
    m_inputLen = qMax(0, length);
}

QByteArray CommControl::Input()
{
    if (m_inputLen == 0 || m_inputLen >= m_buffer.size())
        return std::exchange(m_buffer, QByteArray());
    const QByteArray head = m_buffer.left(m_inputLen);
    m_buffer.remove(0, m_inputLen);
    return head;
}

bool CommControl::Output(const QByteArray &bytes)
{
    if (!PortOpen()) {
        m_lastError = QStringLiteral("COM%1 is not open").arg(m_commPort);
        return false;
    }
    const QDeadlineTimer deadline(kWriteTimeout);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const qint64 left = deadline.remainingTime();
            if (left > 0) {
                pollfd pfd{m_fd, POLLOUT, 0};
                ::poll(&pfd, 1, static_cast<int>(left));
                continue;
            }
            m_lastError = QStringLiteral("COM%1: the line does not take the bytes").arg(m_commPort);
            return false;
        }
        // A hang-up shows here too; the read side reports it.
        m_lastError = QStringLiteral("COM%1: %2").arg(m_commPort).arg(errnoText(errno));
        return false;
    }
    // A write is mostly answered: gathering from now on spares the answer's first byte a
    // wake-up of its own.
    if (m_notifier->isEnabled())
        startBatch();
    return true;
}

void CommControl::setRThreshold(int threshold)
{
    m_rThreshold = qMax(0, threshold);
}

void CommControl::startBatch()
{
    // The rest of what is on its way comes in while the device is left alone for a moment.
    m_notifier->setEnabled(false);
    m_gather->start(
        gatherMilliseconds(m_line.baud, m_line.dataBits, m_line.parity, m_line.stopBits));
}

void CommControl::gatherInterval()
{
    bool lost = false;
    const bool received = readAvailable(&lost);
    // Listen for the next arrival: on a line still sending it comes at once and starts the next
    // batch; a quiet line costs nothing more. Set before the events are raised, so that a
    // handler that lets events run still receives what comes in meanwhile.
    if (PortOpen())
        m_notifier->setEnabled(true);

    QPointer<CommControl> self(this);
    if (received)
        raise(comEvReceive);
    if (lost && self) {
        qCDebug(lcPlatform).noquote()
            << QStringLiteral("COM%1 hung up: the device went away").arg(m_commPort);
        raise(comEvCD);
    }
}

bool CommControl::readAvailable(bool *lost)
{
    bool received = false;
    qsizetype taken = 0;
    char chunk[4096];
    // Bounded, so that a device that never pauses cannot starve the event loop; the next
    // interval takes the rest.
    while (taken < kMaxBuffered) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            m_buffer.append(chunk, static_cast<qsizetype>(n));
            taken += n;
            received = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // End of file, EIO from a pty whose master closed, ENODEV from an unplugged adapter.
        *lost = true;
        break;
    }
    if (m_buffer.size() > kMaxBuffered)
        m_buffer.remove(0, m_buffer.size() - kMaxBuffered);

    if (*lost) {
        // Several errors follow an unplug; closing now makes this the only report.
        closeDevice();
        m_lastError = QStringLiteral("COM%1: the device went away").arg(m_commPort);
    }
    return received;
}

void CommControl::raise(int event)
{
    // A handler that lets events run (the dialer's waits) can bring the next arrival in while
    // OnComm is still being handled: make sure we don't emit the signal a second time while
    // it's still processed, and deliver the arrival afterwards instead.
    if (m_raising) {
        if (event == comEvReceive)
            m_receivedWhileRaising = true;
        else
            m_pendingHangUp = true;
        return;
    }
    QPointer<CommControl> self(this);
    m_raising = true;
    int next = event;
    while (next != 0) {
        const bool wanted =
            next != comEvReceive || (m_rThreshold > 0 && m_buffer.size() >= m_rThreshold);
        if (wanted) {
            m_commEvent = next;
            emit OnComm();
            if (!self)
                return;
        }
        if (m_receivedWhileRaising) {
            m_receivedWhileRaising = false;
            next = comEvReceive;
        } else if (m_pendingHangUp) {
            m_pendingHangUp = false;
            next = comEvCD;
        } else {
            next = 0;
        }
    }
    m_raising = false;
}
