/*
 * Counts a day's events per hour and kind, and computes where their markers, counts and hour cells
 * go. ShowDay turns matching records into cell numbers and MarkEvent counts them. Counts add up
 * across calls, so ClearDay has to come before another day is shown.
 */
#include "ui/DayGrid.h"

namespace {

constexpr int kColumns = 12;
constexpr int kKindStep = 355;

// Every kind spans two runs of twelve cells, so even runs are morning hours: cell 30 (hour 6, code
// 1) is in run 2, cell 40 (hour 16) in run 3.
bool upperRow(int cell)
{
    return (cell / kColumns) % 2 == 0;
}

constexpr std::array<int, DayGrid::HourCount> kHourLabelLeft = {
    330, 945, 1545, 2160, 2730, 3330, 3930, 4575, 5145, 5745, 6330, 6975,
    360, 945, 1575, 2175, 2760, 3360, 3960, 4575, 5160, 5775, 6345, 6975};

} // namespace

void DayGrid::ShowDay(const DayRecords &records, const QString &dateText)
{
    records.forEachOfDate(dateText.toLatin1(), [this](const DayRecords::Record &r) {
        MarkEvent(r.hour + HourCount * r.code);
    });
}

void DayGrid::MarkEvent(int cell)
{
    if (cell >= 0 && cell < CellCount)
        ++m_counts[size_t(cell)];
}

void DayGrid::ClearDay()
{
    m_counts.fill(0);
}

int DayGrid::count(int cell) const
{
    return cell >= 0 && cell < CellCount ? m_counts[size_t(cell)] : 0;
}

// Cell 40 has kind 1, column 4 and the lower row, giving left 2655 and top 3355.
QRect DayGrid::markerPlace(int cell)
{
    const int kind = cell / HourCount;
    const int top = kKindStep * kind + (upperRow(cell) ? 1100 : 3000);
    return QRect(600 * (cell % kColumns) + 255, top, 210, 180);
}

QRect DayGrid::countPlace(int cell)
{
    const int kind = cell / HourCount;
    const int top = kKindStep * kind + (upperRow(cell) ? 1070 : 2970);
    return QRect(600 * (cell % kColumns) + 555, top, 120, 240);
}

ColourValue DayGrid::markerColour(int cell)
{
    switch (cell / HourCount) {
    case 0:
        return colourValue(0, 0, 255);
    case 1:
        return colourValue(255, 255, 0);
    default:
        return colourValue(255, 0, 0);
    }
}

QRect DayGrid::hourCellPlace(int hour)
{
    if (hour < kColumns)
        return QRect(165 + 600 * hour, 825, 600, 1605);
    return QRect(180 + 600 * (hour - kColumns), 2715, 600, 1605);
}

// The hour indexes the table unchecked, so it must be 0 to 23.
QRect DayGrid::hourLabelPlace(int hour)
{
    const int top = hour < kColumns ? 2160 : 4020;
    return QRect(kHourLabelLeft[size_t(hour)], top, 240, 240);
}
