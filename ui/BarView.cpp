#include "ui/BarView.h"

#include "mainmodel/ControlModel.h"
#include "mainmodel/MainControlNames.h"
#include "ui/ControlBinder.h"
#include "ui/MainFont.h"
#include "ui/Twips.h"

#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <vector>

namespace {

namespace C = MainControl;

// One row's design. The factors make the highest mark nearly fill the container of 4785 twips: 330
// V * 14.4 + 15 = 4767, and 100 % * 47.55 + 15 = 4770. A new top mark therefore needs a new
// factor. The label name is held by reference and must outlive the table.
struct BarRow
{
    const char *bar;
    const ControlName &valueLabel;
    double factor; // twips per unit
    double origin; // the value an empty bar stands for
    std::vector<int> marks;
    const char *unit;
};

// Temperature is shown above frequency, the reverse of the measurement indices.
const std::array<BarRow, BarView::Rows> kRows{{
    {"shpInput", C::lblApcAc, 14.4, 0, {0, 55, 110, 165, 220, 275, 330}, "V"},
    {"shpOutput", C::lblApcOutput, 14.4, 0, {0, 55, 110, 165, 220, 275, 330}, "V"},
    {"shpLoad", C::lblApcLoad, 31.7, 0, {0, 25, 50, 75, 100, 125, 150}, "%"},
    {"shpBatt", C::lblApcBatt, 47.55, 0, {0, 20, 40, 60, 80, 100}, "%"},
    {"shpTemp", C::lblApcTemp, 63.4, 0, {0, 15, 30, 45, 60, 75}, "\u2103"},
    {"shpFreq", C::lblApcFreq, 190.2, 40, {40, 45, 50, 55, 60, 65}, "Hz"},
}};

constexpr int kRowTop[BarView::Rows] = {285, 870, 1455, 2025, 2610, 3195};
constexpr int kContainerLeft = 1305;
constexpr int kContainerWidth = 4785;
constexpr int kContainerHeight = 300;
constexpr int kEmptyBar = 15;
constexpr char kWidthProperty[] = "widthTwips";

const QColor kBarGreen(0, 128, 0);

// Values below the origin get the empty width instead of a negative one. For frequency, 50 Hz
// gives (50 - 40) * 190.2 + 15 = 1917 twips, and 0 gives 15.
double widthFor(const BarRow &row, double v)
{
    if (v < row.origin)
        return kEmptyBar;
    return (v - row.origin) * row.factor + kEmptyBar;
}

} // namespace

double barValue(const QString &text)
{
    const QString t = text.trimmed();
    bool digit = false;
    bool point = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // isDigit also accepts the digits of other scripts, hence the limit to ASCII.
        if (c.isDigit() && c.unicode() < 128)
            digit = true;
        else if (c == u'.' && !point)
            point = true;
        else if (!(i == 0 && (c == u'-' || c == u'+')))
            return 0;
    }
    if (!digit)
        return 0;
    bool ok = false;
    const double v = t.toDouble(&ok); // QString::toDouble always reads "." as the point
    return ok && v > 0 ? v : 0;
}

// Not limited to full scale: "220" in row 0 gives 3183 twips, while "400" gives 5775, wider than
// the container.
float barWidthTwips(int row, const QString &valueText)
{
    if (row < 0 || row >= BarView::Rows)
        return kEmptyBar;
    return float(widthFor(kRows[row], barValue(valueText)));
}

BarView::BarView(ControlBinder &binder, QWidget *parent) : QWidget(parent), m_model(binder.model())
{
    setGeometry(twRect(15, 780, 7725, 3645));
    setAutoFillBackground(true);

    const QFont font = mainFont();
    const QFont marks = fontOfSize(8);
    const QFont units = unitFont(12);
    const QFont captions = fontOfSize(10.5);
    int mark = 0;
    for (int r = 0; r < Rows; ++r) {
        const BarRow &row = kRows[r];
        const int top = kRowTop[r];

        // A little under 12 pt so four Chinese characters clear the bar.
        binder.label(this, C::lblApcCap[r],
                     twRect(345, top - 15, kContainerLeft - 345, kContainerHeight + 30), captions);

        auto *container = new QWidget(this);
        container->setObjectName(arrayName("Picture3", r));
        container->setGeometry(twRect(kContainerLeft, top, kContainerWidth, kContainerHeight));

        auto *bar = new QWidget(container);
        bar->setObjectName(QLatin1String(row.bar));
        bar->setAutoFillBackground(true);
        QPalette p = bar->palette();
        p.setColor(QPalette::Window, kBarGreen);
        bar->setPalette(p);
        m_bars[r] = bar;

        binder.label(this, row.valueLabel, twRect(6375, top - 15, 765, 315), font);

        fixedLabel(this, arrayName("Label18", r), QString::fromUtf8(row.unit),
                   twRect(7290, top - 15, 7725 - 7290, 315), units, QColor());

        for (int m : row.marks) {
            // Centred over the end of a bar that shows this value.
            const double x = kContainerLeft + widthFor(row, m);
            QLabel *l = fixedLabel(this, arrayName("lblMark", mark++), QString::number(m),
                                   twRect(x - 300, top - 240, 600, 225), marks, QColor());
            l->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        }
    }

    // A value text that changes resizes its own bar; the other five stay as they are.
    for (int r = 0; r < Rows; ++r) {
        resizeBar(r);
        connect(m_model.textSignal(kRows[r].valueLabel), &ControlTextSignal::textChanged, this,
                [this, r] { resizeBar(r); });
    }
    binder.bind(this, C::picAPC);
}

float BarView::barWidth(int row) const
{
    return row >= 0 && row < Rows ? m_widths[row] : 0.0f;
}

void BarView::resizeBar(int r)
{
    m_widths[r] = barWidthTwips(r, m_model.text(kRows[r].valueLabel));
    // The container clips a bar beyond full scale; no need to size it wider.
    const int px = tw(std::clamp(double(m_widths[r]), 15.0, double(kContainerWidth)));
    m_bars[r]->setGeometry(0, tw(75), px, tw(105));
    m_bars[r]->setProperty(kWidthProperty, m_widths[r]);
}

// Hiding goes through the model, and the binder then hides this widget, so the model and the
// screen agree. The event is accepted in either case and does not travel on to the parent.
void BarView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on a bar or label reaches us too; only the bare background switches.
    if (!childAt(event->position().toPoint()))
        m_model.setVisible(C::picAPC, false);
    event->accept();
}
