#pragma once

#include <QByteArrayView>

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Calls f(position) for every carriage return in the bytes, in order. Sixteen bytes
// at a time where the processor allows: a log of a million short lines would spend
// more time in per-line calls than in looking at its bytes.
template <typename F> void forEachCarriageReturn(QByteArrayView data, F &&f)
{
    const char *base = data.data();
    const qsizetype size = data.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + i));
        auto mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)));
        while (mask != 0) {
            f(i + std::countr_zero(mask));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < size; ++i) {
        if (base[i] == '\r')
            f(i);
    }
}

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
    // Every carriage return ends a line: the line feed skipped after one is never one.
    forEachCarriageReturn(data, [&](qsizetype end) {
        f(start, end);
        start = end + 1;
        if (start < size && base[start] == '\n')
            ++start;
    });
    if (start < size)
        f(start, size);
}
