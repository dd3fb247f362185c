#include "records/LogLines.h"

#include "platform/AnsiCodec.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
constexpr qsizetype kGroup = 256;

// How many of the 256 bytes are carriage returns.
qsizetype carriageReturns256(const char *p)
{
    const __m128i cr = _mm_set1_epi8('\r');
    __m128i counts = _mm_setzero_si128(); // per byte lane, at most 16
    for (int at = 0; at < kGroup; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
        counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, cr));
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}

// Bit i is set when byte i of the 64 is a carriage return.
uint64_t carriageReturns64(const char *p)
{
    const __m128i cr = _mm_set1_epi8('\r');
    const auto bits = [&](int at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
        return uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr))));
    };
    return bits(0) | bits(16) << 16 | bits(32) << 32 | bits(48) << 48;
}
#endif

} // namespace

void LogLines::load(const QString &path)
{
    // A file cut short while it was being indexed is indexed again as it now is.
    for (int attempt = 0; attempt < 3; ++attempt) {
        clear();
        // Anything but a regular file counts as no log: a FIFO would block the window.
        if (m_file.open(path) != RegularFile::Status::Ok) {
            clear();
            return;
        }
        index(m_file.bytes());
        if (m_file.lost() == m_file.bytes().size())
            return;
    }
}

void LogLines::index(QByteArrayView data)
{
    // A line ends at each carriage return, so the lines are the carriage returns and
    // what follows the last one. The carriage returns are counted 256 bytes at a time,
    // and only those before every kStride-th line are looked for one by one: a log line
    // is about 45 bytes, and a call or a branch per line would cost more than the
    // reading.
    const char *base = data.data();
    const qsizetype size = data.size();
    const auto startAfter = [&](qsizetype cr) {
        qsizetype start = cr + 1;
        if (start < size && base[start] == '\n')
            ++start;
        return start;
    };
    qsizetype crs = 0;
    // The carriage return (counted from 0) after which the next noted line starts.
    qsizetype nextNoted = kStride - 1;
    m_starts.reserve(size_t(size / (kStride * 40) + 1));
    m_starts.push_back(0);
    const auto carriageReturnAt = [&](qsizetype at) {
        if (crs == nextNoted) {
            m_starts.push_back(startAfter(at));
            nextNoted += kStride;
        }
        ++crs;
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    // Only counted, unless the group holds the carriage return before a noted line.
    for (; i + kGroup <= size; i += kGroup) {
        const qsizetype inGroup = carriageReturns256(base + i);
        if (crs + inGroup <= nextNoted) {
            crs += inGroup;
            continue;
        }
        for (qsizetype block = i; block < i + kGroup; block += 64) {
            for (uint64_t mask = carriageReturns64(base + block); mask != 0; mask &= mask - 1)
                carriageReturnAt(block + std::countr_zero(mask));
        }
    }
#endif
    for (; i < size; ++i) {
        if (base[i] == '\r')
            carriageReturnAt(i);
    }
    const void *last = crs > 0 ? ::memrchr(base, '\r', size_t(size)) : nullptr;
    const qsizetype tail = last ? startAfter(static_cast<const char *>(last) - base) : 0;
    m_count = crs + (tail < size ? 1 : 0);
    // A noted start right at the end of the file begins no line.
    m_starts.resize(size_t((m_count + kStride - 1) / kStride));
}

void LogLines::clear()
{
    m_file.close();
    m_count = 0;
    m_starts = {};
}

QByteArrayView LogLines::bytes(qsizetype line) const
{
    if (line < 0 || line >= count())
        return {};
    // The same steps as the index's, from the nearest noted start, within what is still
    // the file's.
    const char *base = m_file.bytes().data();
    const qsizetype size = m_file.lost();
    qsizetype start = m_starts[size_t(line / kStride)];
    for (qsizetype skip = line % kStride;; --skip) {
        if (start >= size)
            return {};
        const void *cr = std::memchr(base + start, '\r', size_t(size - start));
        qsizetype end = cr ? static_cast<const char *>(cr) - base : size;
        if (skip == 0) {
            // A line that ran into what the file lost, during the search itself perhaps,
            // ends with the bytes it kept: past the file's new end it reads zeros.
            const qsizetype kept = m_file.lost();
            if (kept < m_file.bytes().size() && end >= kept) {
                end = kept;
                while (end > start && base[end - 1] == '\0')
                    --end;
            }
            return QByteArrayView(base + start, end - start);
        }
        start = end + 1;
        if (start < size && base[start] == '\n')
            ++start;
    }
}

QString LogLines::text(qsizetype line) const
{
    const QByteArrayView view = bytes(line);
    return fromAnsi(QByteArray::fromRawData(view.data(), view.size()));
}

QString LogLines::text(qsizetype line, qsizetype maxChars, bool *cut) const
{
    const QByteArrayView view = bytes(line);
    // A GBK character takes one or two bytes, so two bytes per character and one more
    // always decode to more characters than the limit when the line goes on.
    const qsizetype take = std::min(view.size(), 2 * maxChars + 1);
    QString prefix = fromAnsi(QByteArray::fromRawData(view.data(), take));
    *cut = take < view.size() || prefix.size() > maxChars;
    if (*cut)
        prefix.truncate(maxChars);
    return prefix;
}
