#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// What a test reads for a file it cannot read, where it must tell that from an empty file.
inline const QByteArray kUnreadableFile = QByteArrayLiteral("<unreadable>");

// The file's bytes; ifUnreadable (empty unless given) when it cannot be read.
inline QByteArray readFileBytes(const QString &path, const QByteArray &ifUnreadable = {})
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : ifUnreadable;
}

// Writes the file's bytes exactly, replacing what it held; false when that failed.
[[nodiscard]] inline bool writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A program of these bytes (a script with its own "#!" line) at path, executable for its owner
// unless told otherwise; false when it could not be written.
[[nodiscard]] inline bool writeExecutable(const QString &path, const QByteArray &bytes,
                                          bool executable = true)
{
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    return writeFileBytes(path, bytes) && QFile::setPermissions(path, permissions);
}

// A /bin/sh script of this body at path, executable for its owner unless told otherwise; its
// path, or empty when it could not be written.
inline QString writeShellScript(const QString &path, const QByteArray &body, bool executable = true)
{
    return writeExecutable(path, "#!/bin/sh\n" + body, executable) ? path : QString();
}
