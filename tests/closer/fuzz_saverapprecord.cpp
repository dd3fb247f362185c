// The record of the closed applications, for windows of any class and title, written over a
// SaverApp.INI of arbitrary bytes: the write always succeeds, the section names stay unique,
// plain and short enough for the list's buffer, and the list reads back every window as it
// was stored.
//
// Input: a byte (bit 7: a SaverApp.INI is already there; the rest modulo 8: how many windows),
// then each window's class and title ended by a line feed (UTF-8), then the existing file's
// bytes.
#include "support/FuzzCheck.h"
#include "support/FuzzScratch.h"

#include "closer/SaverAppRecord.h"
#include "platform/AnsiCodec.h"
#include "platform/PrivateProfile.h"

#include <QSet>

#include <cstddef>
#include <cstdint>

namespace {

// The buffers the application-closer list reads into: a name, a title, a number.
constexpr int NameCapacity = 100;
constexpr int NumberCapacity = 10;
constexpr int Whole = 1 << 24;

void checkNames(const QStringList &names)
{
    QSet<QString> seen{QStringLiteral("main")};
    for (const QString &name : names) {
        fuzzRequire(!name.isEmpty() && name == name.trimmed() &&
                    toAnsi(name).size() < NameCapacity);
        for (const QChar c : name)
            fuzzRequire(c.unicode() < 128 &&
                        (c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' || c == u' '));
        fuzzRequire(!seen.contains(name.toLower()));
        seen.insert(name.toLower());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool existing = data[0] & 0x80;
    const int count = data[0] % 8;
    QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QList<TopLevelWindow> windows;
    for (int i = 0; i < count; ++i) {
        const qsizetype classEnd = rest.indexOf('\n');
        const qsizetype titleEnd = classEnd < 0 ? -1 : rest.indexOf('\n', classEnd + 1);
        if (titleEnd < 0)
            break;
        TopLevelWindow w;
        w.className = QString::fromUtf8(rest.left(classEnd));
        w.title = QString::fromUtf8(rest.mid(classEnd + 1, titleEnd - classEnd - 1));
        windows.append(w);
        rest.remove(0, titleEnd + 1);
    }

    const QString file = fuzzScratchFolder() + QStringLiteral("/SaverApp.INI");
    if (existing)
        putFuzzFile(file, rest);
    else
        QFile::remove(file);

    const QStringList names = SaverAppRecord::sectionNames(windows);
    fuzzRequire(names.size() == windows.size());
    checkNames(names);
    fuzzRequire(SaverAppRecord::write(windows, {}, file));

    const auto read = [&file](const QString &section, const QString &key, int capacity) {
        return PrivateProfile::read(section, key, QStringLiteral("\x01missing"), capacity, file);
    };
    const QString main = QStringLiteral("Main");
    fuzzRequire(read(main, QStringLiteral("ShowMsg"), NumberCapacity) ==
                (windows.isEmpty() ? QStringLiteral("0") : QStringLiteral("1")));
    fuzzRequire(read(main, QStringLiteral("AppNumber"), NumberCapacity) ==
                QString::number(windows.size()));
    for (qsizetype i = 0; i < windows.size(); ++i) {
        fuzzRequire(read(main, QStringLiteral("App%1").arg(i), NameCapacity) == names[i]);
        const QString stored = SaverAppRecord::storableTitle(windows[i].title);
        fuzzRequire(fromAnsi(toAnsi(stored)) == stored);
        for (const QChar c : stored)
            fuzzRequire(c.category() != QChar::Other_Control);
        fuzzRequire(read(names[i], QStringLiteral("Title"), Whole) == trimmedAsRead(stored));
        fuzzRequire(read(names[i], QStringLiteral("FileNumber"), NumberCapacity) ==
                    QStringLiteral("0"));
    }
    return 0;
}
