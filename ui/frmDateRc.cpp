/*
 * Draws one day of event counts as a row of hour cells with coloured markers, and steps through
 * the days with two buttons. The constructor builds the fixed widgets, sets their texts, loads the
 * records once and shows today by the wall clock. A change of day passes through showDate, which
 * refills the grid from the loaded records and has renderGrid bring the markers and counts into
 * line with it. The date label's text is the only record of the current day, and the buttons
 * compute the next one from it.
 */
#include "ui/frmDateRc.h"

#include "common/DateTimeText.h"
#include "common/ProgramFolder.h"
#include "common/StringTable.h"
#include "mainmodel/ControlModel.h"
#include "platform/Clock.h"
#include "records/CalendarDates.h"
#include "ui/CenterForm.h"
#include "ui/MainFont.h"
#include "ui/Twips.h"

#include <QColor>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace {

// DayGrid gives its places in twips, so they pass through here before they reach a widget or a
// pixel calculation.
QRect toPixels(const QRect &twips)
{
    return twRect(twips.x(), twips.y(), twips.width(), twips.height());
}

QColor toColor(ColourValue c)
{
    return QColor(colourRedPart(c), colourGreenPart(c), colourBluePart(c));
}

// The fill comes from the palette's Window colour, which a child frame paints only with
// autoFillBackground on.
QFrame *filledBox(QWidget *parent, const QString &name, const QRect &place, ColourValue colour)
{
    auto *box = new QFrame(parent);
    box->setObjectName(name);
    box->setGeometry(place);
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, toColor(colour));
    box->setPalette(palette);
    return box;
}

QLabel *label(QWidget *parent, const QString &name, const QRect &place, const QString &text = {})
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(place);
    return l;
}

// The smallest font a count is written in before it gives way to "99+".
constexpr qreal kSmallestCountPoints = 6;
constexpr qreal kCountPointsStep = 0.5;

// Where a count may stand: from a pixel past its marker to the hour cell's outline, on the
// count's designed line. A count of one digit keeps its designed place within it.
QRect countRoom(int cell)
{
    // A cell index modulo HourCount is its hour: with 24 hours, cell 30 lies in hour cell 6.
    // QRect::right() is the last pixel inside, so right() + 2 leaves one pixel free beside the
    // marker.
    const QRect marker = toPixels(DayGrid::markerPlace(cell));
    const QRect box = toPixels(DayGrid::hourCellPlace(cell % DayGrid::HourCount));
    const QRect count = toPixels(DayGrid::countPlace(cell));
    return QRect(QPoint(marker.right() + 2, count.top()), QPoint(box.right() - 1, count.bottom()));
}

// The font that writes `text` within `width`: the window's own, else the program's face (whose
// digits are narrower) from the window's size down; false when none does.
bool fitFont(const QString &text, int width, QFont *font, int *textWidth)
{
    // Candidates run from most to least preferred and the first that fits wins. When none fits,
    // *font and *textWidth stay as they were.
    std::vector<QFont> fonts{*font};
    for (qreal points = font->pointSizeF(); points >= kSmallestCountPoints;
         points -= kCountPointsStep)
        fonts.push_back(fontOfSize(points));
    for (const QFont &f : fonts) {
        const int w = QFontMetrics(f).horizontalAdvance(text);
        if (w <= width) {
            *font = f;
            *textWidth = w;
            return true;
        }
    }
    return false;
}

// Writes the count whole: in the window's font, else in a smaller one, else as "99+" with the
// number in the tooltip. The label keeps its designed left while the text fits there and
// moves towards the marker as far as the room allows.
void showCount(QLabel *label, int count, const QRect &design, const QRect &room,
               const QFont &windowFont)
{
    const QString number = QString::number(count);
    QString text = number;
    QFont font = windowFont;
    int width = 0;
    if (!fitFont(text, room.width(), &font, &width)) {
        text = QStringLiteral("99+");
        font = windowFont;
        // "99+" goes through the same search from the window's font; if even that fails, it is
        // written at the smallest size and may be wider than the room.
        if (!fitFont(text, room.width(), &font, &width)) {
            font = fontOfSize(kSmallestCountPoints);
            width = QFontMetrics(font).horizontalAdvance(text);
        }
    }
    label->setFont(font);
    label->setText(text);
    // Labels are reused from day to day, so an empty tooltip must replace one left by an earlier
    // abbreviated count.
    label->setToolTip(text == number ? QString() : number);
    width = std::max(width, design.width());
    // With a room of pixels 10 to 29, a designed left of 18 and a width of 14, the text would end
    // past the room, so left becomes 30 - 14 = 16. The outer max stops the move at the room's left
    // edge.
    const int left = std::max(room.left(), std::min(design.left(), room.right() + 1 - width));
    label->setGeometry(left, design.top(), width, design.height());
}

} // namespace

frmDateRc::frmDateRc(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmDateRc"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(tw(7680), tw(5760));
    // Must come before the connections and texts below, which use the widgets it creates.
    buildDesign();

    connect(m_cmdPrev, &QPushButton::clicked, this, &frmDateRc::cmdPrevClick);
    connect(m_cmdNext, &QPushButton::clicked, this, &frmDateRc::cmdNextClick);
    // Esc already closes a dialog through reject().
    connect(m_cmdCancel, &QPushButton::clicked, this, &QDialog::close);

    CenterForm(this);
    m_legend[0]->setText(LoadText(TextId::LegendScheduleDown));
    m_legend[1]->setText(LoadText(TextId::LegendAcFail));
    m_legend[2]->setText(LoadText(TextId::LegendBattLow));
    m_label5->setText(LoadText(TextId::DateCaption));
    m_cmdPrev->setText(LoadText(TextId::Prev));
    m_cmdNext->setText(LoadText(TextId::Next));
    m_cmdCancel->setText(LoadText(TextId::Cancel));
    setWindowTitle(LoadText(TextId::EventDayTitle));

    // Loaded before the first showDate, which reads from it; stepping through days afterwards does
    // not read the file again.
    m_records.load(programFile(QStringLiteral("DateRec.rec")));
    showDate(formatDate(wallClock().now().date()));
}

void frmDateRc::buildDesign()
{
    // Legend swatches keep their design indices: 2 blue, 0 yellow, 1 red.
    filledBox(this, QStringLiteral("Shape1(2)"), twRect(210, 225, 360, 240),
              DayGrid::markerColour(0));
    // Cell indices run through the hours of one kind before the next kind starts, so multiples of
    // HourCount pick the first cell of each kind and the legend shares its colours with the
    // markers.
    filledBox(this, QStringLiteral("Shape1(0)"), twRect(2985, 225, 360, 240),
              DayGrid::markerColour(DayGrid::HourCount));
    filledBox(this, QStringLiteral("Shape1(1)"), twRect(5025, 225, 360, 240),
              DayGrid::markerColour(2 * DayGrid::HourCount));
    // m_legend follows the left-to-right order of the swatches, not their Shape1 indices:
    // m_legend[0] stands beside Shape1(2).
    m_legend[0] = label(this, QStringLiteral("Label1"), twRect(660, 225, 1800, 240));
    m_legend[1] = label(this, QStringLiteral("Label2"), twRect(3450, 225, 1080, 240));
    m_legend[2] = label(this, QStringLiteral("Label3"), twRect(5505, 225, 1800, 240));

    for (int hour = 0; hour < DayGrid::HourCount; ++hour) {
        auto *cell = new QFrame(this);
        cell->setObjectName(arrayName("Shape2", hour));
        cell->setFrameShape(QFrame::Box);
        cell->setGeometry(toPixels(DayGrid::hourCellPlace(hour)));
        // Pads the hour to two digits: 7 is shown as "07".
        label(this, arrayName("Label4", hour), toPixels(DayGrid::hourLabelPlace(hour)),
              QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')));
    }

    m_label5 = label(this, QStringLiteral("Label5"), twRect(420, 4575, 750, 300));
    m_lblDate = label(this, QStringLiteral("lblDate"), twRect(1335, 4545, 1680, 375));
    m_cmdPrev = new QPushButton(this);
    m_cmdPrev->setObjectName(QStringLiteral("cmdPrev"));
    m_cmdPrev->setGeometry(twRect(780, 5130, 1095, 420));
    m_cmdNext = new QPushButton(this);
    m_cmdNext->setObjectName(QStringLiteral("cmdNext"));
    m_cmdNext->setGeometry(twRect(2115, 5130, 1095, 420));
    m_cmdCancel = new QPushButton(this);
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    m_cmdCancel->setGeometry(twRect(5685, 4815, 1365, 555));
}

void frmDateRc::cmdPrevClick()
{
    showDate(previousDate(m_lblDate->text()));
}

void frmDateRc::cmdNextClick()
{
    showDate(nextDate(m_lblDate->text()));
}

// The label is set first because cmdPrevClick and cmdNextClick take their starting date from it.
void frmDateRc::showDate(const QString &dateText)
{
    m_lblDate->setText(dateText);
    m_grid.ClearDay();
    m_grid.ShowDay(m_records, dateText);
    renderGrid();
}

// Creates, reuses or removes a marker and its count per cell, so widgets exist only where the day
// has events.
void frmDateRc::renderGrid()
{
    for (int cell = 0; cell < DayGrid::CellCount; ++cell) {
        const int count = m_grid.count(cell);
        const size_t i = size_t(cell);
        if (count == 0) {
            // Deleting a null pointer does nothing, so cells already empty need no test. The
            // pointers must be nulled, or a later day with events here would reuse destroyed
            // widgets.
            delete m_markers[i];
            delete m_counts[i];
            m_markers[i] = nullptr;
            m_counts[i] = nullptr;
            continue;
        }
        // Marker and count are created and deleted together, so testing the marker covers both.
        if (!m_markers[i]) {
            m_markers[i] =
                filledBox(this, arrayName("shpDate", cell), toPixels(DayGrid::markerPlace(cell)),
                          DayGrid::markerColour(cell));
            m_counts[i] =
                label(this, arrayName("lblCount", cell), toPixels(DayGrid::countPlace(cell)));
        }
        // Runs for reused labels too, starting again from the window's font, so a size shrunk for
        // one day's count does not carry over to the next.
        showCount(m_counts[i], count, toPixels(DayGrid::countPlace(cell)), countRoom(cell), font());
        // Children added to a window already on screen stay hidden until shown explicitly.
        m_markers[i]->show();
        m_counts[i]->show();
    }
}
