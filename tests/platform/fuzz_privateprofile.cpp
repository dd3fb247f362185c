// A private-profile file of arbitrary bytes, read and written one value at a time: nothing may
// crash, a refused write leaves the file as it was, and a value that was written reads back
// while the section's other keys keep theirs.
//
// Input: a capacity byte, then the section, the key and the value each ended by a line feed
// (GBK), then the file's bytes.
#include "support/FuzzScratch.h"

#include "platform/AnsiCodec.h"
#include "platform/PrivateProfile.h"

#include <QByteArrayList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

bool sameName(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (fold(x) != fold(y))
            return false;
    }
    return true;
}

// The names as the file's lines are trimmed: blanks, tabs and carriage returns.
QString trimmedName(const QString &name)
{
    qsizetype first = 0;
    qsizetype end = name.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; };
    while (first < end && blank(name[first]))
        ++first;
    while (end > first && blank(name[end - 1]))
        --end;
    return name.mid(first, end - first);
}

constexpr int Whole = 1 << 24; // a capacity no value of these files reaches

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int capacity = data[0];
    QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QByteArrayList parts;
    for (int i = 0; i < 3; ++i) {
        const qsizetype nl = rest.indexOf('\n');
        if (nl < 0)
            return 0;
        parts << rest.left(nl);
        rest.remove(0, nl + 1);
    }
    const QString section = fromAnsi(parts[0]);
    const QString key = fromAnsi(parts[1]);
    const QString value = fromAnsi(parts[2]);
    const QByteArray &fileBytes = rest;

    const QString path = fuzzScratchFolder() + QStringLiteral("/profile.ini");
    putFuzzFile(path, fileBytes);

    // Reading with any capacity: whole characters that fit it, and the count is their number.
    int count = -1;
    const QString cut =
        PrivateProfile::read(section, key, QStringLiteral("dflt"), capacity, path, &count);
    if (count != cut.size() || (capacity > 0 && toAnsi(cut).size() > capacity - 1) ||
        (capacity == 0 && !cut.isEmpty()))
        std::abort();
    const QString before = PrivateProfile::read(section, key, QStringLiteral("dflt"), Whole, path);
    if (!before.startsWith(cut))
        std::abort();

    const QStringList keysBefore = PrivateProfile::keys(section, path);
    std::vector<std::pair<QString, QString>> others;
    for (const QString &other : keysBefore)
        if (!sameName(other, trimmedName(key)))
            others.emplace_back(other,
                                PrivateProfile::read(section, other, QString(), Whole, path));

    if (!PrivateProfile::write(section, key, value, path)) {
        if (fuzzFileBytes(path) != fileBytes)
            std::abort();
        return 0;
    }

    const QString marker = QStringLiteral("\x01missing");
    if (PrivateProfile::read(section, key, marker, Whole, path) != trimmedAsRead(value))
        std::abort();
    for (const auto &[other, otherValue] : others)
        if (PrivateProfile::read(section, other, marker, Whole, path) != otherValue)
            std::abort();
    const QStringList keysAfter = PrivateProfile::keys(section, path);
    bool listed = false;
    for (const QString &k : keysAfter)
        listed = listed || sameName(k, trimmedName(key));
    if (!listed ||
        keysAfter.size() != keysBefore.size() + (qsizetype(others.size()) == keysBefore.size()))
        std::abort();
    return 0;
}
