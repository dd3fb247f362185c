#pragma once

#include "records/DayRecords.h"
#include "ui/DayGrid.h"

#include <QDialog>

#include <array>

class QFrame;
class QLabel;
class QPushButton;

// The daily record calendar: one day of DateRec.rec as read when the window
// opened, drawn as 24 hour cells with a marker and a count per kind of event.
// Loads on construction and deletes itself when closed, so each opening reads
// the file afresh.
class frmDateRc : public QDialog
{
    Q_OBJECT
public:
    explicit frmDateRc(QWidget *owner = nullptr);

private:
    void buildDesign();
    void cmdPrevClick();
    void cmdNextClick();
    void showDate(const QString &dateText);
    // Makes the widgets match the grid: markers and counts of the day shown only.
    void renderGrid();

    DayRecords m_records;
    DayGrid m_grid;

    QLabel *m_lblDate = nullptr;
    QPushButton *m_cmdPrev = nullptr;
    QPushButton *m_cmdNext = nullptr;
    QPushButton *m_cmdCancel = nullptr;
    std::array<QLabel *, 3> m_legend{};
    QLabel *m_label5 = nullptr;
    std::array<QFrame *, DayGrid::CellCount> m_markers{};
    std::array<QLabel *, DayGrid::CellCount> m_counts{};
};
