/*
 * Reads the closer's record from an INI file and keeps nothing in memory, so each call goes back
 * to the file. The Main section holds the flag, the counts and the numbered names; each name is in
 * turn the section with that application's title and saved files. Once markSeen has cleared the
 * flag, read returns an empty record, though markSeen leaves the entries in place.
 */
#include "power/CloserRecordFile.h"

#include "platform/PrivateProfile.h"

#include <tuple>
#include <utility>

namespace {

const QString kMain = QStringLiteral("Main");

// Buffer capacities of the keys: counts and flags are short, names and titles longer.
constexpr int kCountCapacity = 10;
constexpr int kNameCapacity = 100;

QString indexedKey(const char *stem, int index)
{
    // App0, App10: decimal without leading zeros.
    return QLatin1String(stem) + QString::number(index);
}

} // namespace

CloserRecordFile::CloserRecordFile(QString fileName) : m_fileName(std::move(fileName)) {}

// The default is empty, so a missing key reads as a count of 0 or as a flag not set.
QString CloserRecordFile::value(const QString &section, const QString &key, int capacity) const
{
    int count = 0;
    const QString text =
        PrivateProfile::read(section, key, QString(), capacity, m_fileName, &count);
    return text.left(count);
}

CloserRecord CloserRecordFile::read() const
{
    CloserRecord record;
    record.showMsg = isToShow(value(kMain, QStringLiteral("ShowMsg"), kCountCapacity));
    if (!record.showMsg)
        return record;
    // The order of the pairs puts the closed ones first: AppNumber 2 and OpenNumber 1 read App0,
    // App1, then Open0.
    for (const auto &[stem, count, stillOpen] :
         {std::tuple{"App", "AppNumber", false}, std::tuple{"Open", "OpenNumber", true}}) {
        const int n = countOf(value(kMain, QLatin1String(count), kCountCapacity));
        // The limit holds for both groups together, so a long list of closed applications can
        // leave no room for those still open.
        for (int i = 0; i < n && record.applications.size() < kMaxEntries; ++i) {
            ClosedApplication app;
            app.name = value(kMain, indexedKey(stem, i), kNameCapacity);
            app.title = value(app.name, QStringLiteral("Title"), kNameCapacity);
            app.stillOpen = stillOpen;
            record.applications.append(app);
        }
    }
    return record;
}

QStringList CloserRecordFile::savedFiles(const QString &applicationName) const
{
    QStringList files;
    const int m = countOf(value(applicationName, QStringLiteral("FileNumber"), kCountCapacity));
    files.reserve(m);
    for (int i = 0; i < m; ++i)
        files.append(value(applicationName, indexedKey("File", i), kNameCapacity));
    return files;
}

bool CloserRecordFile::markSeen() const
{
    return PrivateProfile::write(kMain, QStringLiteral("ShowMsg"), QStringLiteral("0"), m_fileName);
}

bool CloserRecordFile::isToShow(const QString &showMsg)
{
    // Only the exact text counts: "01" or an empty value does not show the record.
    return showMsg == u'1';
}

// Takes the digits after leading blanks and stops at the first other character: " 12x" gives 12,
// while "-3" and an empty value give 0.
int CloserRecordFile::countOf(const QString &value)
{
    qsizetype pos = 0;
    while (pos < value.size() && (value[pos] == u' ' || value[pos] == u'\t'))
        ++pos;
    int count = 0;
    for (; pos < value.size() && value[pos] >= u'0' && value[pos] <= u'9'; ++pos) {
        count = count * 10 + (value[pos].unicode() - u'0');
        // A count written by a broken closer must not make the list unbounded.
        if (count >= kMaxEntries)
            return kMaxEntries;
    }
    return count;
}
