#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <array>

// A table indexed from 1, as the schedule's entries are numbered.
template <typename T, int N> class OneBasedTable
{
public:
    static constexpr int size = N;

    T &operator()(int k) { return m_items.at(size_t(k - 1)); }
    const T &operator()(int k) const { return m_items.at(size_t(k - 1)); }

private:
    std::array<T, N> m_items{};
};

// The schedules in memory. Entry n (1..7) of each schedule lies at:
//   weekly day n (Monday = 1): SchedEnable, SchedOn, SchedOff (n)
//   special day n:             SchedEnable, SchedOn, SchedOff (7 + n), SchedDate (n)
//   self-test n:               SchedEnable, SchedOn (14 + n),          SchedDate (7 + n)
// SchedDate is laid out apart from the others: special days first, then the self-tests.
struct ScheduleTables
{
    static constexpr int EntriesPerSchedule = 7;

    ScheduleTables()
    {
        for (int k = 1; k <= SchedEnableTable::size; ++k)
            SchedEnable(k) = QLatin1Char(' ');
    }

    using SchedEnableTable = OneBasedTable<QChar, 21>;
    SchedEnableTable SchedEnable; // "1" enabled, any other character disabled
    OneBasedTable<QString, 21> SchedOn;
    OneBasedTable<QString, 14> SchedOff;
    OneBasedTable<QString, 14> SchedDate;
};

// What a one-character element keeps of a text: its first character, or a blank.
inline QChar oneCharacter(QStringView text)
{
    return text.isEmpty() ? QLatin1Char(' ') : text.front();
}
