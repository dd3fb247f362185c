#pragma once

#include "schedule/ScheduleEdit.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What tells the three schedule editors apart: their rows, columns and texts. Places are
// twips inside the frame.
struct ScheduleEditorDesign
{
    enum class Field
    {
        Date,
        On,
        Off,
    };
    struct Heading
    {
        QString chinese;
        QString english;
        int left = 0;
        int width = 0;
    };
    struct Column
    {
        int left = 0;
        int width = 0;
        Field field = Field::On;
    };

    ScheduleKind kind = ScheduleKind::Weekly;
    QString formName;
    QString chineseTitle;
    QString englishTitle;
    std::vector<Heading> headings; // Label1(0), Label1(1), ...
    QStringList chineseRows;       // Check1(0..6)
    QStringList englishRows;
    int checkWidth = 0;
    std::vector<Column> columns; // text boxes, left to right

    // The row captions of the special-day and self-test editors: seven event dates.
    void useEventDateRows();
};

// A schedule editor: seven rows of a check box and text boxes in Frame1, OK and Cancel.
// Shows what systimer.ini holds when it opens; OK writes the whole schedule to the file and
// into the process-wide tables and closes; Cancel closes and changes nothing. Nothing typed is
// checked. Deletes itself when closed, so each opening reads the file afresh.
class ScheduleEditor : public QDialog
{
    Q_OBJECT
public:
    ScheduleEditor(const ScheduleEditorDesign &design, QWidget *owner = nullptr);

    // The rows as shown.
    ScheduleEdit edit() const;
    void setEdit(const ScheduleEdit &edit);

private:
    // The text box of a row's field: txtTime(0..6) start-up, (7..13) shutdown, (14..20) date.
    static int boxIndex(ScheduleEditorDesign::Field field, int row);

    void build();
    void applyEnglishTexts();
    void cmdEnterClick();

    ScheduleEditorDesign m_design;
    std::array<QCheckBox *, 7> m_checks{};
    std::array<QLineEdit *, 21> m_boxes{}; // by txtTime index; the ones a window lacks stay null
    std::vector<QLabel *> m_headings;
    QPushButton *m_cmdEnter = nullptr;
    QPushButton *m_cmdCancel = nullptr;
};
