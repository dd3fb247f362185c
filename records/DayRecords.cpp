#include "records/DayRecords.h"

#include "platform/RegularFile.h"
#include "records/TextLines.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A record as written: quote, line feed, date, hour and code, quote (18 characters),
// then CR LF.
constexpr qsizetype kRecordText = 18;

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
    if (m_runs.empty() || !(m_runs.back().date == date))
        m_runs.push_back({date, m_slots.size(), m_slots.size(), kNoRun});
    m_slots.push_back(uint8_t(hour + kHours * code));
    m_runs.back().end = m_slots.size();
}

void DayRecords::clear()
{
    m_slots = {};
    m_runs = {};
    m_days = {};
}

void DayRecords::load(const QString &path, qsizetype chunk)
{
    clear();
    // Anything but a regular file counts as no records: a FIFO would block the window.
    const int fd = RegularFile::open(path, O_RDONLY);
    if (fd < 0)
        return;
    QByteArray buffer(std::max<qsizetype>(chunk, 1), Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == buffer.size())
            buffer.resize(buffer.size() * 2); // one line longer than the buffer
        const ssize_t n = ::read(fd, buffer.data() + filled, size_t(buffer.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            clear(); // as unreadable as a file that cannot be opened
            return;
        }
        if (n == 0)
            break;
        filled += n;
        const qsizetype used = addEndedLines(QByteArrayView(buffer.constData(), filled));
        std::memmove(buffer.data(), buffer.constData() + used, size_t(filled - used));
        filled -= used;
    }
    ::close(fd);
    addRemainingLines(QByteArrayView(buffer.constData(), filled));
    indexByDate();
}

void DayRecords::parse(QByteArrayView data)
{
    clear();
    addRemainingLines(data.sliced(addEndedLines(data)));
    indexByDate();
}

void DayRecords::addRemainingLines(QByteArrayView data)
{
    forEachLine(data,
                [&](qsizetype start, qsizetype end) { addLine(data.data() + start, end - start); });
}

qsizetype DayRecords::addEndedLines(QByteArrayView data)
{
    const char *base = data.data();
    const qsizetype size = data.size();
    qsizetype start = 0;
    while (start < size) {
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
