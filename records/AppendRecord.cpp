#include "records/AppendRecord.h"

#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool appendRecord(const QString &path, const QByteArray &record)
{
    // A FIFO or a device at the name is refused rather than waited on.
    const int fd = RegularFile::open(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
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
