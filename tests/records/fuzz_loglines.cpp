// System.log of arbitrary bytes: the index finds every line without its line end, each line
// decodes whole and cut, and the log viewer's rows show a line as it is or, beyond the display
// bound, its first characters and an ellipsis.
#include "support/FuzzScratch.h"

#include "records/LogLines.h"
#include "records/LogListModel.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = fuzzScratchFolder() + QStringLiteral("/System.log");
    putFuzzFile(path, bytes);

    LogLines lines;
    lines.load(path);
    // Lines end at a CR, which takes a line feed right after it along; what follows the last
    // one is a line of its own.
    const qsizetype crs = bytes.count('\r');
    QByteArrayView tail = QByteArrayView(bytes).sliced(bytes.lastIndexOf('\r') + 1);
    if (crs > 0 && tail.startsWith('\n'))
        tail = tail.sliced(1);
    if (lines.count() != crs + (tail.isEmpty() ? 0 : 1))
        std::abort();
    qsizetype total = 0;
    for (qsizetype i = 0; i < lines.count(); ++i) {
        const QByteArrayView line = lines.bytes(i);
        if (line.contains('\r'))
            std::abort();
        total += line.size();
        const QString whole = lines.text(i);
        // Small bounds from the line itself, so short lines are cut too.
        for (const qsizetype max : {qsizetype(0), qsizetype(1), qsizetype(line.size() % 7)}) {
            bool cut = false;
            const QString prefix = lines.text(i, max, &cut);
            if (prefix.size() > max || cut != (whole.size() > max) || prefix != whole.left(max))
                std::abort();
        }
    }
    // What the line ends take: a CR each, and a line feed right after one.
    if (total + crs + bytes.count("\r\n") != bytes.size())
        std::abort();
    if (lines.bytes(-1).size() != 0 || lines.bytes(lines.count()).size() != 0)
        std::abort();

    LogListModel model;
    model.load(path);
    if (model.rowCount() != lines.count())
        std::abort();
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        const QString whole = model.data(index, LogListModel::LineRole).toString();
        const QString shown = model.data(index).toString();
        const QString expected = whole.size() > LogListModel::DisplayLimit
                                     ? whole.left(LogListModel::DisplayLimit) + QChar(0x2026)
                                     : whole;
        if (whole != lines.text(row) || shown != expected)
            std::abort();
    }
    return 0;
}
