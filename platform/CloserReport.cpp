/*
 * Works out how long the closer may wait and builds and parses its still-open lines, with one
 * shared prefix so that both ends agree.
 */
#include "platform/CloserReport.h"

#include <algorithm>

namespace CloserReport {

namespace {

constexpr QByteArrayView kStillOpen = "still-open ";
constexpr std::chrono::milliseconds kMargin{2000};

} // namespace

std::chrono::milliseconds closerWait(const QByteArray &variable)
{
    bool ok = false;
    const qlonglong ms = variable.trimmed().toLongLong(&ok);
    const std::chrono::milliseconds monitor =
        ok && ms > 0 ? std::chrono::milliseconds(ms) : DefaultMonitorWait;
    // The default 40000 ms gives 38000. A wait of 4000 gives 3000, because its quarter, 1000, is
    // below the margin; the quarter applies under 8000 ms.
    return monitor - std::min(kMargin, monitor / 4);
}

QByteArray stillOpenLine(const QString &title)
{
    QString text = title;
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return kStillOpen.toByteArray() + text.toUtf8() + '\n';
}

std::optional<QString> parseLine(QByteArrayView line)
{
    if (!line.startsWith(kStillOpen))
        return std::nullopt;
    line = line.sliced(kStillOpen.size());
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

} // namespace CloserReport
