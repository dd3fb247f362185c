#include "platform/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

namespace {

constexpr qint64 kChunk = 64 * 1024;

Status statusOf(int error)
{
    return error == ENOENT ? Status::Missing : Status::Unusable;
}

int refuse(Status *status, Status why)
{
    if (status)
        *status = why;
    return -1;
}

// A log of tens of megabytes would otherwise take a page fault every 4 KiB as it is
// read in, which costs more than the reading; a hint, so any failure is ignored.
void adviseHugePages(QByteArray &data)
{
#ifdef MADV_HUGEPAGE
    constexpr quintptr kHugePage = 2 * 1024 * 1024;
    if (quintptr(data.size()) < 2 * kHugePage)
        return;
    const quintptr page = quintptr(::sysconf(_SC_PAGESIZE));
    const quintptr begin = (quintptr(data.data()) + page - 1) & ~(page - 1);
    const quintptr end = (quintptr(data.data()) + quintptr(data.size())) & ~(page - 1);
    ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
#endif
}

} // namespace

int open(const QString &path, int flags, mode_t mode, Status *status)
{
    const QByteArray native = QFile::encodeName(path);
    // Look before opening: opening a device can have effects of its own (a serial line raises
    // its control lines). The fstat below is what decides.
    struct stat st
    {
    };
    if (::stat(native.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return refuse(status, Status::Unusable);
    } else if (errno != ENOENT || !(flags & O_CREAT)) {
        return refuse(status, statusOf(errno));
    }

    int fd = -1;
    do {
        fd = ::open(native.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return refuse(status, statusOf(errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(status, Status::Unusable);
    }
    if (!(flags & O_NONBLOCK)) {
        const int fl = ::fcntl(fd, F_GETFL);
        if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
            ::close(fd);
            return refuse(status, Status::Unusable);
        }
    }
    if (status)
        *status = Status::Ok;
    return fd;
}

Status read(const QString &path, QByteArray *content, qint64 limit)
{
    content->clear();
    Status status = Status::Ok;
    const int fd = open(path, O_RDONLY, 0, &status);
    if (fd < 0)
        return status;
    struct stat st
    {
    };
    const qint64 expected = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;

    // One allocation of the file's size. Past it, a small buffer finds the end without
    // growing (and copying) a large log; a file that grows while it is read takes more.
    QByteArray data(qsizetype(std::min(limit, std::max<qint64>(expected, 0))), Qt::Uninitialized);
    adviseHugePages(data);
    char extra[kChunk];
    qint64 got = 0;
    for (;;) {
        const bool inPlace = got < data.size();
        const qint64 room = inPlace ? data.size() - got : std::min(kChunk, limit - got);
        if (room == 0)
            break;
        char *into = inPlace ? data.data() + got : extra;
        const ssize_t n = ::read(fd, into, size_t(room));
        if (n > 0) {
            if (!inPlace)
                data.append(extra, qsizetype(n));
            got += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return Status::Unusable;
        }
        break;
    }
    ::close(fd);
    data.truncate(qsizetype(got));
    *content = std::move(data);
    return Status::Ok;
}

QString refusal(const QString &path, int flags)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    if (::stat(native.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return QStringLiteral("a folder, not a file");
        if (S_ISFIFO(st.st_mode))
            return QStringLiteral("a FIFO, not a file");
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            return QStringLiteral("a device, not a file");
        if (S_ISSOCK(st.st_mode))
            return QStringLiteral("a socket, not a file");
        if (!S_ISREG(st.st_mode))
            return QStringLiteral("not a regular file");
    } else if (errno == ENOENT && !(flags & O_CREAT)) {
        return QStringLiteral("no such file");
    } else if (errno != ENOENT) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    // A regular file, or a missing one to be created: the open itself says why not.
    int fd = -1;
    do {
        fd = ::open(native.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return QStringLiteral("it could not be opened");
}

} // namespace RegularFile
