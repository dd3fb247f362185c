#pragma once

#include <QByteArrayView>

#include <cstring>

// Walks the lines of a text file's bytes the way the record files are read: a
// line ends at a carriage return and a line feed right after it is skipped; a
// line feed anywhere else belongs to the line. A final line without a line end
// counts; nothing follows the last line end. Calls f(start, end) per line, end
// being the index of its carriage return (or the size).
template <typename F> void forEachLine(QByteArrayView data, F &&f)
{
    const char *base = data.data();
    const qsizetype size = data.size();
    qsizetype start = 0;
    while (start < size) {
        const void *cr = std::memchr(base + start, '\r', size_t(size - start));
        const qsizetype end = cr ? static_cast<const char *>(cr) - base : size;
        f(start, end);
        start = end + 1;
        if (start < size && base[start] == '\n')
            ++start;
    }
}
