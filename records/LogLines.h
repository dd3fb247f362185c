#pragma once

#include "records/MappedFile.h"

#include <QByteArrayView>
#include <QString>

#include <vector>

// The lines of an event log as read once at opening: the file's bytes, mapped, and
// where every 32nd line starts, so a log of a million records costs little more
// than its page tables, opens in one pass over it, and a line is found (by reading
// at most 31 lines from the nearest start) and decoded only when someone asks for
// it. If someone else cuts the file short while it is shown, the lines it lost read
// as empty.
class LogLines
{
public:
    // Reads the whole file; a missing or unreadable file, or anything but a regular
    // file (a FIFO, a device), gives no lines.
    void load(const QString &path);
    void clear();

    qsizetype count() const { return m_count; }
    // The line's bytes without its line end; valid until the next load or clear.
    QByteArrayView bytes(qsizetype line) const;
    // The line decoded from GBK, unchanged otherwise (a lone line feed stays).
    QString text(qsizetype line) const;
    // Its first maxChars characters at most, decoding no more of the line than that
    // takes; *cut tells whether the line is longer.
    QString text(qsizetype line, qsizetype maxChars, bool *cut) const;

private:
    static constexpr qsizetype kStride = 32;

    void index(QByteArrayView data);

    MappedFile m_file;
    qsizetype m_count = 0;
    // Where lines 0, kStride, 2 * kStride ... start.
    std::vector<qsizetype> m_starts;
};
