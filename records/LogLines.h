#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

// The lines of an event log as read once at opening: the file's bytes and where
// each line ends, so a log of a million records costs little more than its size
// and a line is decoded only when someone asks for it.
class LogLines
{
public:
    // Reads the whole file; a missing or unreadable file, or anything but a regular
    // file (a FIFO, a device), gives no lines.
    void load(const QString &path);
    void clear();

    qsizetype count() const { return qsizetype(m_ends.size()); }
    // The line's bytes without its line end; valid until the next load or clear.
    QByteArrayView bytes(qsizetype line) const;
    // The line decoded from GBK, unchanged otherwise (a lone line feed stays).
    QString text(qsizetype line) const;
    // Its first maxChars characters at most, decoding no more of the line than that
    // takes; *cut tells whether the line is longer.
    QString text(qsizetype line, qsizetype maxChars, bool *cut) const;

private:
    QByteArray m_data;
    // Index of each line's carriage return, or the size for a final unterminated line.
    std::vector<qsizetype> m_ends;
};
