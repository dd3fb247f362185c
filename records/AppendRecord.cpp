#include "records/AppendRecord.h"

#include "platform/RegularFile.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT;

AppendResult failure(const QString &path, const QString &why)
{
    return {false, QDir::toNativeSeparators(path) + QStringLiteral(": ") + why};
}

// The bytes of ours past `start` go again, unless someone else has appended since.
void cutBack(int fd, off_t start, off_t end)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && st.st_size == end)
        (void)::ftruncate(fd, start);
}

} // namespace

AppendResult appendRecord(const QString &path, const QByteArray &record)
{
    // A FIFO or a device at the name is refused rather than waited on.
    const int fd = RegularFile::open(path, kFlags, 0666);
    if (fd < 0)
        return failure(path, RegularFile::refusal(path, kFlags));

    ssize_t written = -1;
    do {
        // Interrupted before anything was written: repeating the whole record is safe.
        written = ::write(fd, record.constData(), size_t(record.size()));
    } while (written < 0 && errno == EINTR);
    const int writeError = errno;

    AppendResult result{true, QString()};
    if (written < 0) {
        result = failure(path, QString::fromLocal8Bit(std::strerror(writeError)));
    } else if (written < record.size()) {
        // The rest would fail as the first part ended (the disk is full) or could meet another
        // appender's record: the part goes, and the next record starts on a record boundary.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (end >= written)
            cutBack(fd, end - off_t(written), end);
        result = failure(path, QStringLiteral("only %1 of the record's %2 bytes fit (the disk or "
                                              "the file's size limit is full)")
                                   .arg(written)
                                   .arg(record.size()));
    }
    // A failing close after a complete write loses nothing we could still save.
    ::close(fd);
    return result;
}
