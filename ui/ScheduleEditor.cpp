/*
 * Builds a seven-row schedule dialog from a ScheduleEditorDesign, fills it from the schedule file
 * and hands the rows back for saving on OK. The constructor runs in a fixed order: build() creates
 * the widgets with Chinese captions, setEdit() shows what readScheduleEdit() returned, and
 * applyEnglishTexts() swaps the captions when LanguageOffset is 0. OK gathers the widgets into a
 * ScheduleEdit through edit() and passes it to saveScheduleEdit(). Building, reading and filling
 * all find a text box through boxIndex(), so the numbering is kept in one place.
 */
#include "ui/ScheduleEditor.h"

#include "common/MessageBoxes.h"
#include "common/Module1.h"
#include "common/StringTable.h"
#include "mainmodel/ControlName.h"
#include "schedule/ScheduleFile.h"
#include "ui/CenterForm.h"
#include "ui/MainFont.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace {

using Field = ScheduleEditorDesign::Field;

// The header's arrays are sized to match: 7 check boxes and 3 × 7 = 21 text boxes. Changing this
// alone would index past their ends.
constexpr int kRows = 7;

// Twips. The frame's rows: headings, then seven rows each under its separating line.
constexpr int kMargin = 120;
constexpr int kInnerMargin = 180;
constexpr int kHeadingTop = 180;
constexpr int kHeadingHeight = 300;
constexpr int kFirstRowTop = 600;
constexpr int kRowStep = 420;
constexpr int kBoxHeight = 330;
// 600 + 7 × 420 + 60 = 3600 twips, or 240 pixels. The last row starts at 3120 and its boxes end at
// 3450, inside the frame.
constexpr int kFrameHeight = kFirstRowTop + kRows * kRowStep + 60;
constexpr int kButtonWidth = 1200;
constexpr int kButtonHeight = 420;
constexpr int kButtonGap = 480;

int rowTop(int row)
{
    return kFirstRowTop + row * kRowStep;
}

// The frame owns the label. Left and width come from the design, while top and height are the same
// for each heading.
QLabel *heading(QWidget *frame, int index, const QString &text, int left, int width)
{
    auto *l = new QLabel(text, frame);
    l->setObjectName(arrayName("Label1", index));
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignCenter);
    l->setGeometry(twRect(left, kHeadingTop, width, kHeadingHeight));
    return l;
}

} // namespace

void ScheduleEditorDesign::useEventDateRows()
{
    chineseRows = {QStringLiteral("特别日一"), QStringLiteral("特别日二"),
                   QStringLiteral("特别日三"), QStringLiteral("特别日四"),
                   QStringLiteral("特别日五"), QStringLiteral("特别日六"),
                   QStringLiteral("特别日七")};
    // The Chinese list is assigned whole but this one is appended to, so without clearing it a
    // second call would leave fourteen captions.
    englishRows.clear();
    for (int n = 1; n <= 7; ++n)
        englishRows << QStringLiteral("EventDate%1").arg(n);
}

ScheduleEditor::ScheduleEditor(const ScheduleEditorDesign &design, QWidget *owner)
    : QDialog(owner), m_design(design)
{
    setObjectName(m_design.formName);
    // The dialog is destroyed by closing, so it must be created with new, and a caller must not
    // use its pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(smallFont());
    // The button pointers are null until build() has run, so the connections below have to follow
    // it.
    build();

    connect(m_cmdEnter, &QPushButton::clicked, this, &ScheduleEditor::cmdEnterClick);
    // Esc already closes a dialog through reject().
    connect(m_cmdCancel, &QPushButton::clicked, this, &QDialog::close);

    CenterForm(this);
    // Goes through the same setEdit() as any other caller, and needs the check boxes that build()
    // created.
    setEdit(readScheduleEdit(m_design.kind, ScheduleFile::path()));
    if (module1().LanguageOffset == 0)
        applyEnglishTexts();
}

// Numbers the boxes field by field, not row by row: row 2 gives 2 for On, 7 + 2 = 9 for Off and 14
// + 2 = 16 for Date.
int ScheduleEditor::boxIndex(Field field, int row)
{
    switch (field) {
    case Field::On:
        return row;
    case Field::Off:
        return kRows + row;
    case Field::Date:
        return 2 * kRows + row;
    }
    // Reached only by a value outside the enumeration; the switch covers the three named fields.
    return row;
}

void ScheduleEditor::build()
{
    const ScheduleEditorDesign &d = m_design;
    // The frame is as wide as its widest content, be it the check boxes or the right edge of the
    // furthest column, plus a margin. With checkWidth 1500 and a column at 2000 that is 1200 wide,
    // the width is 3200 + 180 = 3380 twips.
    int frameWidth = kInnerMargin + d.checkWidth;
    for (const auto &column : d.columns)
        frameWidth = std::max(frameWidth, column.left + column.width);
    frameWidth += kInnerMargin;

    auto *frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(twRect(kMargin, kMargin, frameWidth, kFrameHeight));

    for (size_t i = 0; i < d.headings.size(); ++i) {
        const auto &h = d.headings[i];
        // Pushed in design order, so m_headings[i] belongs to d.headings[i]; applyEnglishTexts()
        // relies on that.
        m_headings.push_back(heading(frame, int(i), h.chinese, h.left, h.width));
    }

    for (int row = 0; row < kRows; ++row) {
        auto *line = new QFrame(frame);
        line->setObjectName(arrayName("Line1", row));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        // The line lies 60 twips above its row: the first at 540, just below the headings, which
        // end at 480.
        line->setGeometry(twRect(60, rowTop(row) - 60, frameWidth - 120, 30));

        // value() yields an empty caption when the design lists fewer than seven rows, where
        // indexing would be out of range.
        auto *check = new QCheckBox(d.chineseRows.value(row), frame);
        check->setObjectName(arrayName("Check1", row));
        check->setGeometry(twRect(kInnerMargin, rowTop(row) + 15, d.checkWidth, 300));
        m_checks[size_t(row)] = check;

        // Only the design's columns get boxes. The entries of an absent field stay null, which
        // edit() and setEdit() test for.
        for (const auto &column : d.columns) {
            const int index = boxIndex(column.field, row);
            auto *box = new QLineEdit(frame);
            box->setObjectName(arrayName("txtTime", index));
            box->setGeometry(twRect(column.left, rowTop(row), column.width, kBoxHeight));
            m_boxes[size_t(index)] = box;
        }
    }

    // Tab order follows the rows, as the design's tab indices do.
    QWidget *previous = nullptr;
    for (int row = 0; row < kRows; ++row) {
        QList<QWidget *> inRow{m_checks[size_t(row)]};
        for (const auto &column : d.columns)
            inRow << m_boxes[size_t(boxIndex(column.field, row))];
        // previous is carried over from row to row, so the last box of one row leads to the check
        // box of the next.
        for (QWidget *w : inRow) {
            if (previous)
                setTabOrder(previous, w);
            previous = w;
        }
    }

    const int formWidth = frameWidth + 2 * kMargin;
    const int buttonsTop = kMargin + kFrameHeight + 180;
    // Centres the pair with its gap: a form 6000 twips wide leaves 6000 - 2400 - 480 = 3120, so
    // the first button starts at 1560.
    const int buttonsLeft = (formWidth - 2 * kButtonWidth - kButtonGap) / 2;
    m_cmdEnter = new QPushButton(QStringLiteral("确  定"), this);
    m_cmdEnter->setObjectName(QStringLiteral("cmdEnter"));
    m_cmdEnter->setGeometry(twRect(buttonsLeft, buttonsTop, kButtonWidth, kButtonHeight));
    m_cmdEnter->setDefault(true);
    m_cmdCancel = new QPushButton(QStringLiteral("取  消"), this);
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    m_cmdCancel->setGeometry(
        twRect(buttonsLeft + kButtonWidth + kButtonGap, buttonsTop, kButtonWidth, kButtonHeight));
    setWindowTitle(d.chineseTitle);
    // The height does not depend on the design: the buttons start at 3900 twips, and 3900 + 420 +
    // 180 = 4500 twips, or 300 pixels.
    setFixedSize(tw(formWidth), tw(buttonsTop + kButtonHeight + 180));
}

void ScheduleEditor::applyEnglishTexts()
{
    const ScheduleEditorDesign &d = m_design;
    for (int row = 0; row < kRows; ++row)
        m_checks[size_t(row)]->setText(d.englishRows.value(row));
    m_cmdEnter->setText(QStringLiteral("OK"));
    m_cmdCancel->setText(QStringLiteral("Cancel"));
    for (size_t i = 0; i < d.headings.size(); ++i)
        m_headings[i]->setText(d.headings[i].english);
    setWindowTitle(d.englishTitle);
}

// Copies the texts exactly as typed. A field without a column keeps the value that a new
// ScheduleEdit gives it.
ScheduleEdit ScheduleEditor::edit() const
{
    ScheduleEdit edit;
    edit.kind = m_design.kind;
    for (int row = 0; row < kRows; ++row) {
        ScheduleRow &r = edit.rows[size_t(row)];
        r.enabled = m_checks[size_t(row)]->isChecked();
        if (const QLineEdit *box = m_boxes[size_t(boxIndex(Field::On, row))])
            r.on = box->text();
        if (const QLineEdit *box = m_boxes[size_t(boxIndex(Field::Off, row))])
            r.off = box->text();
        if (const QLineEdit *box = m_boxes[size_t(boxIndex(Field::Date, row))])
            r.date = box->text();
    }
    return edit;
}

// The counterpart of edit(): values of a field the window has no boxes for are dropped here, so a
// following edit() does not return them.
void ScheduleEditor::setEdit(const ScheduleEdit &edit)
{
    for (int row = 0; row < kRows; ++row) {
        const ScheduleRow &r = edit.rows[size_t(row)];
        m_checks[size_t(row)]->setChecked(r.enabled);
        if (QLineEdit *box = m_boxes[size_t(boxIndex(Field::On, row))])
            box->setText(r.on);
        if (QLineEdit *box = m_boxes[size_t(boxIndex(Field::Off, row))])
            box->setText(r.off);
        if (QLineEdit *box = m_boxes[size_t(boxIndex(Field::Date, row))])
            box->setText(r.date);
    }
}

void ScheduleEditor::cmdEnterClick()
{
    // Reads the widgets before anything can close the dialog. A failed save is reported, but the
    // editor still closes afterwards, so the typed rows are not offered again.
    if (!saveScheduleEdit(edit(), ScheduleFile::path(), module1().Schedule)) {
        // One box for the whole schedule, however many keys failed. Its loop lets the main
        // window's timers run, and the shutdown sequence may close this editor meanwhile.
        QPointer<ScheduleEditor> self(this);
        messageBoxes().show(MessageBoxes::Icon::Exclamation, MessageBoxes::Buttons::Ok,
                            scheduleWriteFailedText(module1().LanguageOffset),
                            LoadText(TextId::Warning));
        // The guard turns null once the editor is destroyed; calling close() then would use a
        // deleted object.
        if (!self)
            return;
    }
    close();
}
