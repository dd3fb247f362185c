#include "records/AppendRecord.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool appendRecord(const QString &path, const QByteArray &record)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;

    ssize_t written = -1;
    do {
        // Interrupted before anything was written: repeating the whole record is safe.
        written = ::write(fd, record.constData(), size_t(record.size()));
    } while (written < 0 && errno == EINTR);

    // A failing close after a complete write loses nothing we could still save.
    ::close(fd);
    return written == record.size();
}
