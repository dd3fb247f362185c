#pragma once

#include "common/Colours.h"
#include "records/DayRecords.h"

#include <QRect>
#include <QString>

#include <array>

// The calendar's grid for one day: 24 hour cells in two rows of twelve, and per
// hour one marker with a count for each kind of event. A marker's cell number is
// hour + 24 * code (0..71). Places are in twips within the window's client area.
class DayGrid
{
public:
    static constexpr int CellCount = 72;
    static constexpr int HourCount = 24;

    // Marks every record whose date text equals `dateText` exactly.
    void ShowDay(const DayRecords &records, const QString &dateText);
    // Counts one record in `cell`; the first one gives the cell its marker.
    void MarkEvent(int cell);
    // Removes every marker and count.
    void ClearDay();

    // 0 when the cell has no marker.
    int count(int cell) const;

    static QRect markerPlace(int cell);
    static QRect countPlace(int cell);
    static ColourValue markerColour(int cell);
    static QRect hourCellPlace(int hour);
    static QRect hourLabelPlace(int hour);

private:
    std::array<int, CellCount> m_counts{};
};
