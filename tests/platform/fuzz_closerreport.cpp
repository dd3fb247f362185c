// What the monitor and its application closer tell each other, of arbitrary bytes: the wait in
// the closer's environment always leaves the closer a time within the monitor's, and a still-open
// line is always one line whose title reads back as written, its control characters as blanks.
#include "support/FuzzCheck.h"

#include "platform/CloserReport.h"

#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace {

void checkWait(const QByteArray &variable)
{
    bool ok = false;
    const qlonglong told = variable.trimmed().toLongLong(&ok);
    const std::chrono::milliseconds monitor =
        ok && told > 0 ? std::chrono::milliseconds(told) : CloserReport::DefaultMonitorWait;
    const std::chrono::milliseconds closer = CloserReport::closerWait(variable);
    // All of the monitor's wait but a margin of at most 2 s, and never more than a quarter.
    fuzzRequire(closer.count() > 0 && closer <= monitor);
    fuzzRequire(monitor - closer <= std::chrono::milliseconds(2000));
    fuzzRequire(closer >= monitor - monitor / 4);
}

void checkLine(const QString &title)
{
    const QByteArray line = CloserReport::stillOpenLine(title);
    fuzzRequire(line.endsWith('\n') && line.count('\n') == 1 && !line.contains('\r'));
    const std::optional<QString> back = CloserReport::parseLine(line);
    fuzzRequire(back && back->size() == title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        const bool control = title[i].category() == QChar::Other_Control;
        fuzzRequire(back->at(i) == (control ? QChar(u' ') : title[i]));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkWait(bytes);
    // Titles as the closer reads them from the display: UTF-8 of any content.
    checkLine(QString::fromUtf8(bytes));

    // Any line the monitor reads: a title only after the prefix, without its line end.
    if (const std::optional<QString> title = CloserReport::parseLine(bytes)) {
        fuzzRequire(bytes.startsWith("still-open "));
        fuzzRequire(!title->endsWith(u'\n') && !title->endsWith(u'\r'));
        checkLine(*title);
    }
    // A waiting list only after its word; its titles hold no line end and no tab.
    if (const std::optional<QStringList> titles = CloserReport::parseWaitingLine(bytes)) {
        fuzzRequire(bytes.startsWith("waiting-for"));
        for (const QString &title : *titles)
            fuzzRequire(!title.contains(u'\t') && !title.endsWith(u'\n') && !title.endsWith(u'\r'));
    }
    return 0;
}
