// Kestrel.ini of arbitrary bytes: reading never crashes and fills the record field by field,
// and whatever record comes out, once written, reads back whole and the same.
#include "support/FuzzScratch.h"

#include "config/SettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

SettingsRecord filled(int16_t value, const QString &phone)
{
    SettingsRecord r;
    r.items.fill(value);
    r.PhoneNumber = phone;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString input = fuzzScratchFolder() + QStringLiteral("/Kestrel.ini");
    const QString output = fuzzScratchFolder() + QStringLiteral("/written.ini");
    putFuzzFile(input, bytes);

    SettingsRecord record = filled(-7, QStringLiteral("unset"));
    const bool whole = readSettingsFile(input, record).complete;
    // A record read only in part keeps the values it had from the first unread field on.
    if (!whole && record.items[SettingsRecord::Language] != -7)
        std::abort();

    QString error;
    if (!writeSettingsFile(output, record, &error)) {
        if (error.isEmpty() || isStorablePhoneNumber(record.PhoneNumber))
            std::abort();
        return 0;
    }
    SettingsRecord again = filled(9, QStringLiteral("other"));
    if (!readSettingsFile(output, again) || again != record)
        std::abort();
    return 0;
}
