#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at `path` with `bytes` so that a crash or a power cut leaves either the old
// file or the new one: the bytes go to a temporary file in the same folder, which is flushed to
// disk and renamed over the old file; the folder is flushed too. A symbolic link stays and its
// target is replaced; the old file's permissions are kept. On failure the old file is untouched,
// no temporary file is left and *error says why.
bool replaceFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);
