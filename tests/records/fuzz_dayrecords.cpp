// DateRec.rec of arbitrary bytes: parsing never reads outside a line, and every record it
// keeps is one line's date, an hour of the day and a known code.
#include "records/DayRecords.h"

#include <QByteArray>
#include <QSet>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly the input's size, so that reading past the end is caught.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    DayRecords records;
    records.parse(QByteArrayView(bytes));

    // Each record takes a line of 17 characters at least, and all but the last a line end.
    const qsizetype lines = bytes.count('\r') + 1;
    if (qsizetype(records.count()) > std::min(lines, (bytes.size() + 1) / 18))
        std::abort();
    // Every record's date is ten bytes of the input: looking up every such window finds
    // each record exactly once, and each has an hour of the day and a known code.
    QSet<QByteArray> windows;
    for (qsizetype at = 0; at + 10 <= bytes.size(); ++at)
        windows.insert(bytes.mid(at, 10));
    size_t found = 0;
    for (const QByteArray &date : std::as_const(windows)) {
        records.forEachOfDate(date, [&](const DayRecords::Record &r) {
            if (r.hour > 23 || r.code > 2 || date.contains('\r'))
                std::abort();
            ++found;
        });
    }
    if (found != records.count())
        std::abort();
    return 0;
}
