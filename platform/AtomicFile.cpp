/*
 * Replaces a file's contents by writing the bytes to a randomly named temporary file beside the
 * target, flushing it to disk and renaming it over the target. Someone opening the path meanwhile
 * finds the old contents or the new, not a mix. A failure up to and including the rename returns
 * false with a reason and leaves the old contents in place.
 */
#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

QString systemError(int code)
{
    return qt_error_string(code);
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A zero return sets no errno, and the caller reports errno as the reason.
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Where the bytes belong: through symbolic links, even dangling ones, to the file they name.
QString finalPath(const QString &path)
{
    QFileInfo info(path);
    // The limit ends a circle of links.
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

} // namespace

bool replaceFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    const QString target = finalPath(path);
    const QByteArray nativeTarget = QFile::encodeName(target);
    struct stat old
    {
    };
    const bool exists = ::stat(nativeTarget.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return fail(error, QStringLiteral("a folder has that name"));
    // The rename needs write permission on the folder only, so it would replace a read-only file.
    if (exists && ::access(nativeTarget.constData(), W_OK) != 0)
        return fail(error, QStringLiteral("the file is read-only"));

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary =
            nativeTarget + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        do {
            // O_EXCL refuses a name already taken; EEXIST then leads to another random name.
            fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(error, systemError(errno));

    // The code is passed by value because close and unlink may change errno.
    const auto discard = [&](int code) {
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(error, systemError(code));
    };
    // Permissions are copied from the old file; a new one gets 0666 less the umask.
    if (exists && ::fchmod(fd, old.st_mode & 07777) != 0)
        return discard(errno);
    if (!writeAll(fd, bytes))
        return discard(errno);
    // Flushed before the rename, or a crash could leave the target's name on incomplete data.
    if (::fsync(fd) != 0)
        return discard(errno);
    // The descriptor must not be closed twice, so discard is not used from here on.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(error, systemError(code));
    }
    if (::rename(temporary.constData(), nativeTarget.constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        return fail(error, systemError(code));
    }

    // The rename itself is durable only once the folder is flushed; the new file is in place
    // either way, so a folder that cannot be flushed is no failure.
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
