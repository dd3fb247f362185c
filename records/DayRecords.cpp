#include "records/DayRecords.h"

#include "platform/RegularFile.h"
#include "records/TextLines.h"

#include <algorithm>

namespace {

constexpr qsizetype kRecordLength = 20;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void DayRecords::load(const QString &path)
{
    m_records = {};
    // Anything but a regular file counts as no records: a FIFO would block the window.
    QByteArray data;
    if (RegularFile::read(path, &data) == RegularFile::Status::Ok)
        parse(data);
}

void DayRecords::parse(QByteArrayView data)
{
    m_records = {};
    m_records.reserve(size_t(data.size() / kRecordLength + 1));
    const char *base = data.data();
    forEachLine(data, [&](qsizetype start, qsizetype end) {
        if (end - start < 17)
            return;
        const char *line = base + start;
        // Characters 14-15 are the hour and 17 the code; the quotes, the line feed
        // and the spaces between are not looked at.
        if (!isDigit(line[13]) || !isDigit(line[14]) || !isDigit(line[16]))
            return;
        const int hour = (line[13] - '0') * 10 + (line[14] - '0');
        const int code = line[16] - '0';
        if (hour > 23 || code > 2)
            return;
        Record r{};
        std::copy_n(line + 2, r.date.size(), r.date.begin());
        r.hour = uint8_t(hour);
        r.code = uint8_t(code);
        m_records.push_back(r);
    });
}
