#pragma once

#include <QByteArray>
#include <QString>

#include <limits>
#include <sys/types.h>

// Our files are opened so that a FIFO, a device or a folder at their name can never hang the
// caller: the open itself never blocks, and only a regular file is accepted.
namespace RegularFile {

enum class Status
{
    Ok,
    Missing,  // no such file
    Unusable, // something is there, but not a regular file we can open
};

// A descriptor on the regular file at `path`, opened with `flags` (O_CLOEXEC and O_NOCTTY are
// added), or -1 with the reason in *status. The open is non-blocking; the descriptor returned is
// blocking again, as a plain open would give it. `mode` applies when O_CREAT creates the file.
int open(const QString &path, int flags, mode_t mode = 0666, Status *status = nullptr);

// At most `limit` bytes from the start of the regular file at `path`; *content is empty unless
// the result is Ok.
Status read(const QString &path, QByteArray *content,
            qint64 limit = std::numeric_limits<qint64>::max());

// Why open() with `flags` refuses `path`, for a message: what stands at the name in its place
// ("a folder, not a file"), "no such file", or the system's reason ("Read-only file system").
QString refusal(const QString &path, int flags);

} // namespace RegularFile
