// DateRec.rec of arbitrary bytes: parsing never reads outside a line, and every record it
// keeps is one line's date, an hour of the day and a known code.
#include "records/DayRecords.h"

#include <QByteArray>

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
    if (qsizetype(records.records().size()) > std::min(lines, (bytes.size() + 1) / 18))
        std::abort();
    for (const DayRecords::Record &r : records.records()) {
        if (r.hour > 23 || r.code > 2)
            std::abort();
        const QByteArray date(r.date.data(), qsizetype(r.date.size()));
        if (!bytes.contains(date) || date.contains('\r'))
            std::abort();
    }
    return 0;
}
