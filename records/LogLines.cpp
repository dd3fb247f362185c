#include "records/LogLines.h"

#include "platform/AnsiCodec.h"
#include "platform/RegularFile.h"
#include "records/TextLines.h"

#include <algorithm>

void LogLines::load(const QString &path)
{
    clear();
    // Anything but a regular file counts as no log: a FIFO would block the window.
    if (RegularFile::read(path, &m_data) != RegularFile::Status::Ok)
        return;

    // Counted first so the index is allocated once: a large log never holds a grown
    // and a shrunk copy of it at the same time.
    size_t lines = 0;
    forEachLine(m_data, [&lines](qsizetype, qsizetype) { ++lines; });
    m_ends.reserve(lines);
    forEachLine(m_data, [this](qsizetype, qsizetype end) { m_ends.push_back(end); });
}

void LogLines::clear()
{
    m_data = QByteArray();
    m_ends = {};
}

QByteArrayView LogLines::bytes(qsizetype line) const
{
    if (line < 0 || line >= count())
        return {};
    qsizetype start = 0;
    if (line > 0) {
        start = m_ends[size_t(line - 1)] + 1;
        if (start < m_data.size() && m_data[start] == '\n')
            ++start;
    }
    return QByteArrayView(m_data).sliced(start, m_ends[size_t(line)] - start);
}

QString LogLines::text(qsizetype line) const
{
    const QByteArrayView view = bytes(line);
    return fromAnsi(QByteArray::fromRawData(view.data(), view.size()));
}

QString LogLines::text(qsizetype line, qsizetype maxChars, bool *cut) const
{
    const QByteArrayView view = bytes(line);
    // A GBK character takes one or two bytes, so two bytes per character and one more
    // always decode to more characters than the limit when the line goes on.
    const qsizetype take = std::min(view.size(), 2 * maxChars + 1);
    QString prefix = fromAnsi(QByteArray::fromRawData(view.data(), take));
    *cut = take < view.size() || prefix.size() > maxChars;
    if (*cut)
        prefix.truncate(maxChars);
    return prefix;
}
