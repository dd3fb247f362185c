#pragma once

#include "platform/RegularFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>

// The bytes of a regular file as they were when it was opened, mapped read-only instead of
// copied: a log of tens of megabytes costs no zeroed buffer and no copy, only the page tables.
//
// A file cut short by someone else while it is mapped would make every later access past its
// new end raise SIGBUS and end the process. The mapping therefore guards itself: the pages past
// the new end are replaced by zeros as soon as they are touched, lost() says from which offset
// on the bytes are no longer the file's, and nothing crashes. A file that grows while mapped
// keeps the size it had.
class MappedFile
{
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    // Maps the regular file at `path`, or, for what cannot be mapped (a file whose size is not
    // known ahead, as in /proc), reads it. Anything but a regular file gives no bytes, as
    // RegularFile::read says.
    RegularFile::Status open(const QString &path);
    void close();

    QByteArrayView bytes() const;
    // The offset from which the bytes read as zeros because the file shrank under the mapping;
    // the size when it has not.
    qsizetype lost() const;

private:
    const char *m_map = nullptr;
    qsizetype m_size = 0;
    int m_guard = -1;  // the mapping's slot in the guard table
    QByteArray m_copy; // the bytes when they were read instead
};
