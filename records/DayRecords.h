#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// The records of DateRec.rec as read once when the calendar opens, in file
// order. Twelve bytes each, so a million records stay small and a day is found
// by one scan.
class DayRecords
{
public:
    struct Record
    {
        std::array<char, 10> date; // characters 3 to 12 of the line, as written
        uint8_t hour;              // 0..23
        uint8_t code;              // 0..2
    };

    // Reads the whole file; a missing file, or anything but a regular file (a
    // FIFO, a device), gives no records. Lines shorter than 17 characters, or
    // whose hour is not 00..23 or code not 0..2, are skipped.
    void load(const QString &path);
    // Parses file bytes already in memory, as load() does.
    void parse(QByteArrayView data);

    const std::vector<Record> &records() const { return m_records; }

private:
    std::vector<Record> m_records;
};
