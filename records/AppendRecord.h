#pragma once

#include <QByteArray>
#include <QString>

// Appends one whole record to `path`, creating the file when it is missing. The
// record goes out in a single write() on a descriptor opened with O_APPEND, so a
// crash cannot leave half a record and concurrent appenders never interleave.
// The file is closed again before returning; nothing stays open between records.
// Anything but a regular file at `path` (a FIFO, a device) is refused at once.
// Returns false on any failure; callers that log ignore it so that a read-only
// folder or a full disk never stops the monitoring.
bool appendRecord(const QString &path, const QByteArray &record);
