#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

// The records of DateRec.rec as read once when the calendar opens, in file
// order, with an index by date made at load: stepping a day costs the same
// whatever the size of the file. A record takes one byte (its hour and code);
// its date is held once per run of records of the same date.
class DayRecords
{
public:
    // Characters 3 to 12 of the line, as written.
    struct Date
    {
        std::array<char, 10> chars;

        // As two integers, both the compare and the hash: the load compares every
        // record's date with its run's, and a compare of ten bytes becomes a call to
        // memcmp with some compilers; qHashBits takes about a microsecond a call on
        // some virtual machines, which made the index cost more than the file.
        friend bool operator==(const Date &a, const Date &b)
        {
            return a.head() == b.head() && a.tail() == b.tail();
        }
        friend size_t qHash(const Date &date, size_t seed = 0)
        {
            return qHashMulti(seed, date.head(), date.tail());
        }

        quint64 head() const
        {
            quint64 value;
            std::memcpy(&value, chars.data(), sizeof value);
            return value;
        }
        quint16 tail() const
        {
            quint16 value;
            std::memcpy(&value, chars.data() + sizeof(quint64), sizeof value);
            return value;
        }
    };

    struct Record
    {
        Date date;
        uint8_t hour; // 0..23
        uint8_t code; // 0..2
    };

    // Reads the whole file through a read-only mapping; a missing file, or anything
    // but a regular file (a FIFO, a device), gives no records. Lines shorter than 17
    // characters, or whose hour is not 00..23 or code not 0..2, are skipped.
    void load(const QString &path);
    // Parses file bytes already in memory, as load() does.
    void parse(QByteArrayView data);

    size_t count() const { return m_slots.size(); }

    // Calls f(record) for every record whose date is `date` byte for byte, in
    // file order.
    template <typename F> void forEachOfDate(QByteArrayView date, F &&f) const
    {
        Date key;
        if (date.size() != qsizetype(key.chars.size()))
            return; // no stored date has another length
        std::copy_n(date.data(), key.chars.size(), key.chars.begin());
        const auto it = m_days.constFind(key);
        if (it == m_days.cend())
            return;
        for (size_t run = it->first; run != kNoRun; run = m_runs[run].next) {
            for (size_t i = m_runs[run].begin; i < m_runs[run].end; ++i) {
                const uint8_t slot = m_slots[i];
                f(Record{key, uint8_t(slot % kHours), uint8_t(slot / kHours)});
            }
        }
    }

private:
    static constexpr size_t kNoRun = SIZE_MAX;
    static constexpr int kHours = 24;

    // Records of one date next to each other in the file, and the date's next run.
    // The file is in time order, so a date has one run unless the clock went back.
    struct Run
    {
        Date date;
        size_t begin;
        size_t end;
        size_t next;
    };
    struct DayRuns
    {
        size_t first = kNoRun;
        size_t last = kNoRun;
    };

    void clear();
    void parseInPlace(QByteArrayView data);
    void addLine(const char *line, qsizetype length);
    // The lines of `data` whose end is known, that is all but what follows its last
    // carriage return and that carriage return itself when it is the last byte (a
    // line feed may still come); returns how many bytes they took.
    qsizetype addEndedLines(QByteArrayView data);
    // The records exactly as written that follow one another from `start`, a line of 18
    // characters and CR LF each, as addLine() would take them; returns where the first
    // other line starts.
    qsizetype addWrittenRecords(const char *base, qsizetype start, qsizetype size);
    // The lines of what is left at the end of the file.
    void addRemainingLines(QByteArrayView data);
    void indexByDate();

    std::vector<uint8_t> m_slots; // hour + 24 * code, in file order
    std::vector<Run> m_runs;
    QHash<Date, DayRuns> m_days;
};
