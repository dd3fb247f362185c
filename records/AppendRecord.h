#pragma once

#include <QByteArray>
#include <QString>

// What became of one append: the whole record in the file, or nothing of it and why not.
struct AppendResult
{
    bool written = false;
    QString error; // "/x/System.log: No space left on device"; empty when written
};

// Appends one whole record to `path`, creating the file when it is missing. The
// record goes out in one write() on a descriptor opened with O_APPEND, so a
// crash cannot leave half a record and concurrent appenders never interleave.
// The file is closed again before returning; nothing stays open between records.
// Anything but a regular file at `path` (a FIFO, a device) is refused at once.
// A write that takes only part of the record (a full disk, a file-size limit) is a
// failure, and the part is cut off again: the file keeps whole records only.
AppendResult appendRecord(const QString &path, const QByteArray &record);
