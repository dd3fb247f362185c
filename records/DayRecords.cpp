#include "records/DayRecords.h"

#include "records/MappedFile.h"
#include "records/TextLines.h"

#include <cstring>

namespace {

// A record as written: quote, line feed, date, hour and code, quote (18 characters),
// then CR LF.
constexpr qsizetype kRecordText = 18;
constexpr qsizetype kRecordBytes = kRecordText + 2;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool noCarriageReturnIn18(const char *p)
{
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))) == 0 && p[16] != '\r' &&
           p[17] != '\r';
#else
    return std::memchr(p, '\r', kRecordText) == nullptr;
#endif
}

} // namespace

Q_ALWAYS_INLINE void DayRecords::addLine(const char *line, qsizetype length)
{
    if (length < 17)
        return;
    // Characters 14-15 are the hour and 17 the code; the quotes, the line feed
    // and the spaces between are not looked at.
    if (!isDigit(line[13]) || !isDigit(line[14]) || !isDigit(line[16]))
        return;
    const int hour = (line[13] - '0') * 10 + (line[14] - '0');
    const int code = line[16] - '0';
    if (hour >= kHours || code > 2)
        return;
    Date date;
    std::copy_n(line + 2, date.chars.size(), date.chars.begin());
    // A run's end is written when the next run begins, and at the end of the load.
    if (m_runs.empty() || !(m_runs.back().date == date)) {
        if (!m_runs.empty())
            m_runs.back().end = m_slots.size();
        m_runs.push_back({date, m_slots.size(), m_slots.size(), kNoRun});
    }
    m_slots.push_back(uint8_t(hour + kHours * code));
}

void DayRecords::clear()
{
    m_slots = {};
    m_runs = {};
    m_days = {};
}

void DayRecords::load(const QString &path)
{
    // A file cut short while it was being read is read again as it now is.
    for (int attempt = 0; attempt < 3; ++attempt) {
        MappedFile file;
        // Anything but a regular file counts as no records: a FIFO would block the window.
        if (file.open(path) != RegularFile::Status::Ok) {
            clear();
            return;
        }
        const QByteArrayView data = file.bytes();
        clear();
        // A record as written takes 20 bytes, and a run holds one record at least: no
        // growing (and copying) on the way. Until they are written the reserved pages
        // are only address space.
        const auto records = size_t(data.size() / kRecordBytes + 1);
        m_slots.reserve(records);
        m_runs.reserve(records);
        parseInPlace(data);
        if (file.lost() == data.size())
            return;
    }
}

void DayRecords::parse(QByteArrayView data)
{
    clear();
    parseInPlace(data);
}

void DayRecords::parseInPlace(QByteArrayView data)
{
    addRemainingLines(data.sliced(addEndedLines(data)));
    indexByDate();
}

void DayRecords::addRemainingLines(QByteArrayView data)
{
    forEachLine(data,
                [&](qsizetype start, qsizetype end) { addLine(data.data() + start, end - start); });
}

qsizetype DayRecords::addWrittenRecords(const char *base, qsizetype start, qsizetype size)
{
    // What the loop needs lives in locals: a store of a byte may alias anything, so the
    // members would be read again after every record.
    constexpr quint16 kLineEnd = '\r' | '\n' << 8;
    const size_t first = m_slots.size();
    m_slots.resize(first + size_t((size - start) / kRecordBytes));
    uint8_t *const kept = m_slots.data();
    size_t count = first;
    bool inRun = !m_runs.empty();
    quint64 head = inRun ? m_runs.back().date.head() : 0;
    quint16 tail = inRun ? m_runs.back().date.tail() : 0;
    for (; size - start >= kRecordBytes; start += kRecordBytes) {
        const char *p = base + start;
        quint16 lineEnd;
        std::memcpy(&lineEnd, p + kRecordText, sizeof lineEnd);
        if (lineEnd != kLineEnd || !noCarriageReturnIn18(p))
            break;
        // As addLine() checks them.
        const auto tens = unsigned(p[13] - '0');
        const auto ones = unsigned(p[14] - '0');
        const auto code = unsigned(p[16] - '0');
        const unsigned hour = tens * 10 + ones;
        if (tens > 9 || ones > 9 || code > 2 || hour >= kHours)
            continue;
        quint64 dateHead;
        quint16 dateTail;
        std::memcpy(&dateHead, p + 2, sizeof dateHead);
        std::memcpy(&dateTail, p + 2 + sizeof dateHead, sizeof dateTail);
        if (!inRun || dateHead != head || dateTail != tail) {
            if (inRun)
                m_runs.back().end = count;
            Date date;
            std::copy_n(p + 2, date.chars.size(), date.chars.begin());
            m_runs.push_back({date, count, count, kNoRun});
            inRun = true;
            head = dateHead;
            tail = dateTail;
        }
        kept[count++] = uint8_t(hour + kHours * code);
    }
    m_slots.resize(count);
    return start;
}

qsizetype DayRecords::addEndedLines(QByteArrayView data)
{
    const char *base = data.data();
    const qsizetype size = data.size();
    qsizetype start = 0;
    while (start < size) {
        start = addWrittenRecords(base, start, size);
        if (start >= size)
            break;
        qsizetype end = 0;
        // Nearly every line is a record as written; anything else is looked for.
        if (size - start > kRecordText && base[start + kRecordText] == '\r' &&
            noCarriageReturnIn18(base + start)) {
            end = start + kRecordText;
        } else {
            const void *cr = std::memchr(base + start, '\r', size_t(size - start));
            if (!cr)
                break;
            end = static_cast<const char *>(cr) - base;
        }
        if (end + 1 >= size)
            break; // a line feed may still follow
        addLine(base + start, end - start);
        start = end + 1;
        if (base[start] == '\n')
            ++start;
    }
    return start;
}

void DayRecords::indexByDate()
{
    if (!m_runs.empty())
        m_runs.back().end = m_slots.size();
    // No more days than runs: the table never grows while it is filled.
    m_days.reserve(qsizetype(m_runs.size()));
    for (size_t run = 0; run < m_runs.size(); ++run) {
        DayRuns &day = m_days[m_runs[run].date];
        if (day.first == kNoRun)
            day.first = run;
        else
            m_runs[day.last].next = run;
        day.last = run;
    }
}
