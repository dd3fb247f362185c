#pragma once

#include <QByteArray>
#include <QRandomGenerator>

// Random bytes where a file should be, the same at each run of a test: what a disk fault or a
// wrong copy leaves.
inline QByteArray noiseBytes(qsizetype size = 64 * 1024, quint32 seed = 31)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}
