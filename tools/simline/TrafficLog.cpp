/*
 * Appends time-stamped records to a file through a bare descriptor. open() is optional: without it
 * m_fd stays -1 and write() does nothing, so callers need not ask whether logging is on.
 */
#include "simline/TrafficLog.h"

#include "simline/WireText.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

TrafficLog::~TrafficLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TrafficLog::open(const QString &path, QString *error)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                  0644);
    if (m_fd < 0) {
        *error = QStringLiteral("cannot open log %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

void TrafficLog::write(const char *kind, const QByteArray &bytes)
{
    if (m_fd < 0)
        return;
    QByteArray line = QDateTime::currentDateTime()
                          .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"))
                          .toLatin1();
    line += ' ';
    line += kind;
    line += ' ';
    // wireText() escapes line feeds, so a record stays on one line whatever bytes it carries.
    line += wireText(bytes);
    line += '\n';
    // A full disk must not stop the simulator; the line is lost.
    [[maybe_unused]] const ssize_t written =
        ::write(m_fd, line.constData(), static_cast<size_t>(line.size()));
}
