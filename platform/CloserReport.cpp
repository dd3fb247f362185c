/*
 * Builds and parses the closer's output lines and works out how long it may wait. Titles lose
 * their control characters before they are joined, which leaves the tab free to separate titles
 * and the newline to end the line. The parsers return nothing when the prefix does not match.
 */
#include "platform/CloserReport.h"

#include <algorithm>

namespace CloserReport {

namespace {

constexpr QByteArrayView kStillOpen = "still-open ";
constexpr QByteArrayView kWaitingFor = "waiting-for";
constexpr std::chrono::milliseconds kMargin{2000};

QString withoutControls(const QString &title)
{
    QString text = title;
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return text;
}

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

std::chrono::milliseconds closerWait(const QByteArray &variable)
{
    bool ok = false;
    const qlonglong ms = variable.trimmed().toLongLong(&ok);
    const std::chrono::milliseconds monitor =
        ok && ms > 0 ? std::chrono::milliseconds(ms) : DefaultMonitorWait;
    // The smaller margin wins: 40000 ms leaves 38000, while 4000 ms loses a quarter and leaves
    // 3000.
    return monitor - std::min(kMargin, monitor / 4);
}

QByteArray stillOpenLine(const QString &title)
{
    return kStillOpen.toByteArray() + withoutControls(title).toUtf8() + '\n';
}

QByteArray waitingLine(const QStringList &titles)
{
    QByteArray line = kWaitingFor.toByteArray();
    for (qsizetype i = 0; i < titles.size(); ++i)
        line += (i == 0 ? ' ' : '\t') + withoutControls(titles[i]).toUtf8();
    return line + '\n';
}

std::optional<QStringList> parseWaitingLine(QByteArrayView line)
{
    line = withoutLineEnd(line);
    // No windows left is an empty list, distinct from the nullopt of a foreign line.
    if (line == kWaitingFor)
        return QStringList();
    // The size is tested before the index, so the character after the prefix exists when it is
    // read.
    if (!line.startsWith(kWaitingFor) || line.size() == kWaitingFor.size() ||
        line[kWaitingFor.size()] != ' ')
        return std::nullopt;
    return QString::fromUtf8(line.sliced(kWaitingFor.size() + 1)).split(u'\t');
}

std::optional<QString> parseLine(QByteArrayView line)
{
    if (!line.startsWith(kStillOpen))
        return std::nullopt;
    return QString::fromUtf8(withoutLineEnd(line.sliced(kStillOpen.size())));
}

} // namespace CloserReport
