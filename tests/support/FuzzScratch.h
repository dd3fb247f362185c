#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

// A folder for a fuzz target's files, made once per process and removed at its end. On a
// memory file system where there is one: every atomic replace flushes to disk, and a fuzzer
// replaces files thousands of times a second.
inline const QString &fuzzScratchFolder()
{
    static QTemporaryDir dir = [] {
        if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
            QTemporaryDir shm(QStringLiteral("/dev/shm/kestrel-fuzz-XXXXXX"));
            if (shm.isValid())
                return shm;
        }
        return QTemporaryDir();
    }();
    if (!dir.isValid())
        std::abort();
    static const QString path = dir.path();
    return path;
}

// The file's bytes as they stand, replaced in place (not atomically: only the fuzzer reads it).
inline void putFuzzFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

inline QByteArray fuzzFileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// What reading does to a value stored in a private-profile file: blanks trimmed at both ends.
inline QString trimmedAsRead(const QString &value)
{
    qsizetype first = 0;
    qsizetype end = value.size();
    while (first < end && (value[first] == u' ' || value[first] == u'\t'))
        ++first;
    while (end > first && (value[end - 1] == u' ' || value[end - 1] == u'\t'))
        --end;
    return value.mid(first, end - first);
}
