#include "records/LogLines.h"

#include "platform/AnsiCodec.h"
#include "platform/RegularFile.h"
#include "records/TextLines.h"

#include <algorithm>
#include <cstring>

void LogLines::load(const QString &path)
{
    clear();
    // Anything but a regular file counts as no log: a FIFO would block the window.
    if (RegularFile::read(path, &m_data) != RegularFile::Status::Ok)
        return;
    forEachLine(m_data, [this](qsizetype start, qsizetype) {
        if (m_count % kStride == 0)
            m_starts.push_back(start);
        ++m_count;
    });
}

void LogLines::clear()
{
    m_data = QByteArray();
    m_count = 0;
    m_starts = {};
}

QByteArrayView LogLines::bytes(qsizetype line) const
{
    if (line < 0 || line >= count())
        return {};
    // The same steps as the load's walk, from the nearest known start.
    const char *base = m_data.constData();
    const qsizetype size = m_data.size();
    qsizetype start = m_starts[size_t(line / kStride)];
    for (qsizetype skip = line % kStride;; --skip) {
        const void *cr = std::memchr(base + start, '\r', size_t(size - start));
        const qsizetype end = cr ? static_cast<const char *>(cr) - base : size;
        if (skip == 0)
            return QByteArrayView(base + start, end - start);
        start = end + 1;
        if (start < size && base[start] == '\n')
            ++start;
    }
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
