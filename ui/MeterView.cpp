#include "ui/MeterView.h"

#include "mainmodel/ControlModel.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/Needles.h"
#include "ui/ControlBinder.h"
#include "ui/MainFont.h"
#include "ui/Twips.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr int kLeft = 15; // the view's origin in the window, twips
constexpr int kTop = 825;

// A coloured range in the meter's own units. The three bands of each meter adjoin and run from its
// minimum to its maximum, so the arc has no gap; keep that when changing a limit.
struct Band
{
    double from;
    double to;
    QRgb colour;
};

constexpr QRgb kGreen = qRgb(40, 150, 60);
constexpr QRgb kYellow = qRgb(235, 180, 20);
constexpr QRgb kRed = qRgb(210, 40, 30);

struct Meter
{
    QRect face; // pixels, relative to the view
    // Also the radius, once converted to pixels, from which the bands, ticks and scale numbers are
    // placed.
    int length; // needle length, twips
    double minimum;
    double maximum;
    std::array<Band, 3> bands;
    QPoint box; // number box Label2(i), twips relative to the window
};

// Index order is the measurement order: input, output, load, battery, frequency,
// temperature. The faces' pivots are the needles' pivots.
const std::array<Meter, MeterView::Meters> kMeters{{
    {{4, 6, 166, 110},
     795,
     200,
     250,
     {{{200, 210, kYellow}, {210, 240, kGreen}, {240, 250, kRed}}},
     {1665, 1170}},
    {{176, 6, 166, 110},
     780,
     200,
     250,
     {{{200, 210, kYellow}, {210, 240, kGreen}, {240, 250, kRed}}},
     {4260, 1155}},
    {{348, 6, 163, 110},
     765,
     0,
     125,
     {{{0, 75, kGreen}, {75, 100, kYellow}, {100, 125, kRed}}},
     {6855, 1140}},
    {{348, 121, 163, 110},
     810,
     0,
     100,
     {{{0, 20, kRed}, {20, 40, kYellow}, {40, 100, kGreen}}},
     {6855, 2835}},
    {{4, 121, 166, 110},
     720,
     30,
     80,
     {{{30, 45, kRed}, {45, 55, kGreen}, {55, 80, kRed}}},
     {1665, 2865}},
    {{176, 121, 166, 110},
     735,
     0,
     75,
     {{{0, 45, kGreen}, {45, 60, kYellow}, {60, 75, kRed}}},
     {4260, 2850}},
}};

// Everything a meter draws (face, bands, ticks, needle, pivot) lies within its face; the
// margin covers the face's pen and the antialiasing around it.
constexpr int kFaceMargin = 2;

const QColor kBackground(30, 38, 46);
const QColor kFace(196, 216, 92);
const QColor kFaceEdge(120, 140, 40);
const QColor kInk(20, 24, 20);
const QColor kNeedle(0, 0, 255);
const QColor kBoxBack(0, 0, 192);

// Where each meter's caption labels go (one or two lines under its number box).
namespace C = MainControl;

// A caption of the model, or a fixed unit label when `control` is null.
struct Caption
{
    int meter;
    const ControlName *control;
    const char *fixedName;
    const char *fixedText;
};
// Label9 does not follow the meter order: meter 3 takes element 7 and meter 4 element 5. Where a
// meter has two entries, the earlier one is the upper line.
const std::array<Caption, 10> kCaptions{{
    {0, &C::Label9[0], nullptr, nullptr},
    {0, &C::Label9[1], nullptr, nullptr},
    {1, &C::Label9[2], nullptr, nullptr},
    {1, &C::Label9[3], nullptr, nullptr},
    {2, &C::Label9[4], nullptr, nullptr},
    {3, &C::Label9[7], nullptr, nullptr},
    {4, &C::Label9[5], nullptr, nullptr},
    {4, nullptr, "Label16", "(HZ)"},
    {5, &C::Label9[6], nullptr, nullptr},
    {5, nullptr, "Label17", "(\u2103)"},
}};

// Maps the range linearly onto a quarter turn in radians: the minimum lies to the right of the
// pivot, the maximum straight above it. On a 200 to 250 scale, 225 gives half of the quarter, 45
// degrees. Values outside the range are not clamped.
double angleOf(const Meter &m, double v)
{
    return (v - m.minimum) / (m.maximum - m.minimum) * M_PI / 2;
}

// The point at `radius` pixels from the pivot, `theta` anticlockwise from the right.
QPointF onArc(QPointF pivot, double radius, double theta)
{
    // The sine is negated because y grows downwards on the screen.
    return pivot + QPointF(radius * std::cos(theta), -radius * std::sin(theta));
}

} // namespace

MeterView::MeterView(ControlBinder &binder, Needles &needles, QWidget *parent)
    : QWidget(parent), m_model(binder.model()), m_needles(needles)
{
    setGeometry(twRect(kLeft, kTop, 7725, 3600));

    const QFont numbers = fontOfSize(7);
    const QFont captions = smallFont();
    const QFont boxes = fontOfSize(10);
    const char *scaleArrays[] = {"Label10", "Label11", "Label12"};

    for (int i = 0; i < Meters; ++i) {
        const Meter &m = kMeters[i];
        const QPointF pivot = toView(needles.pivot(i).x, needles.pivot(i).y);
        const double radius = m.length / double(kTwipsPerPixel);

        // Two meters to each scale-number array, six numbers to a meter.
        for (int k = 0; k <= 5; ++k) {
            // Six values at even fifths of the range: 0 to 125 gives 0, 25, 50, 75, 100 and 125.
            const double value = m.minimum + (m.maximum - m.minimum) * k / 5;
            const QPointF at = onArc(pivot, radius + 10, angleOf(m, value));
            // The even meter of a pair takes elements 0 to 5, the odd one 6 to 11. Meter 3 with k
            // = 2 becomes element 8 of Label11.
            QLabel *l = fixedLabel(this, arrayName(scaleArrays[i / 2], (i % 2) * 6 + k),
                                   QString::number(value), QRect(0, 0, 24, 12), numbers, kInk);
            l->setAlignment(Qt::AlignCenter);
            // Half of the 24 by 12 label is taken off so that its middle, not its corner, sits on
            // the arc point.
            l->move((at - QPointF(12, 6)).toPoint());
        }

        const QPoint boxAt(tw(m.box.x() - kLeft), tw(m.box.y() - kTop));
        QLabel *box =
            binder.label(this, C::Label2[i], QRect(boxAt, QSize(tw(645), tw(300))), boxes);
        box->setAlignment(Qt::AlignCenter);
        // Without this the label would not paint the Window colour set below.
        box->setAutoFillBackground(true);
        QPalette p = box->palette();
        p.setColor(QPalette::Window, kBoxBack);
        box->setPalette(p);

        auto *line = new QObject(this);
        line->setObjectName(arrayName("Line1", i));
        line->setProperty("X1", needles.pivot(i).x);
        line->setProperty("Y1", needles.pivot(i).y);
        m_lines[i] = line;
        // Sets the tip properties at once, so the first paint has a whole line even if no needle
        // has moved yet. It needs m_lines[i], assigned just above.
        moveNeedle(i);
    }

    // Pixels already used by captions under each number box. A second caption of the same meter
    // starts 16 pixels lower than the first.
    int below[Meters] = {};
    for (const Caption &c : kCaptions) {
        const Meter &m = kMeters[c.meter];
        const QPoint at(tw(m.box.x() - kLeft), tw(m.box.y() - kTop + 300) + 4 + below[c.meter]);
        // The width runs from the number box's left edge to the right edge of the face, so a
        // caption stays on its own meter.
        const QRect rect(at, QSize(m.face.right() - at.x(), 16));
        if (c.control) {
            QLabel *l = binder.label(this, *c.control, rect, captions);
            // The captions' ink is the view's own; the model gives them no colour.
            QPalette p = l->palette();
            p.setColor(QPalette::WindowText, kInk);
            l->setPalette(p);
        } else {
            fixedLabel(this, QLatin1String(c.fixedName), QString::fromUtf8(c.fixedText), rect,
                       unitFont(9), kInk);
        }
        below[c.meter] += 16;
    }

    // Connected only after the loop has filled m_lines, since moveNeedle dereferences the entry
    // for its index.
    connect(&needles, &Needles::needleMoved, this, &MeterView::moveNeedle);
    binder.bind(this, C::Image2);
}

QPointF MeterView::toView(double xTwips, double yTwips) const
{
    // Kept fractional, so the antialiased needle can move by less than a pixel.
    return QPointF((xTwips - kLeft) / kTwipsPerPixel, (yTwips - kTop) / kTwipsPerPixel);
}

void MeterView::moveNeedle(int index)
{
    if (index < 0 || index >= Meters)
        return;
    const NeedlePoint tip = m_needles.tip(index);
    // A reply that leaves a value where it was leaves its needle too: nothing to repaint. Kept
    // here, as a property lookup by name at every reply costs more than the comparison.
    std::optional<NeedlePoint> &shown = m_shownTips[size_t(index)];
    if (shown && shown->x == tip.x && shown->y == tip.y)
        return;
    shown = tip;
    QObject *line = m_lines[index];
    line->setProperty("X2", tip.x);
    line->setProperty("Y2", tip.y);
    // Only the meter the needle turns on, not the whole view.
    update(kMeters[index].face.adjusted(-kFaceMargin, -kFaceMargin, kFaceMargin, kFaceMargin));
}

void MeterView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kBackground);

    for (int i = 0; i < Meters; ++i) {
        const Meter &m = kMeters[i];
        if (!event->rect().intersects(
                m.face.adjusted(-kFaceMargin, -kFaceMargin, kFaceMargin, kFaceMargin)))
            continue;
        const QPointF pivot = toView(m_needles.pivot(i).x, m_needles.pivot(i).y);
        const double radius = m.length / double(kTwipsPerPixel);

        p.setPen(QPen(kFaceEdge, 2));
        p.setBrush(kFace);
        p.drawRoundedRect(QRectF(m.face).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

        // Coloured bands just inside the needle tips, then the ticks across them.
        const QRectF arcBox(pivot.x() - radius + 3, pivot.y() - radius + 3, 2 * radius - 6,
                            2 * radius - 6);
        for (const Band &b : m.bands) {
            p.setPen(QPen(QColor(b.colour), 5, Qt::SolidLine, Qt::FlatCap));
            const double a0 = angleOf(m, b.from) * 180 / M_PI;
            const double a1 = angleOf(m, b.to) * 180 / M_PI;
            p.drawArc(arcBox, int(a0 * 16), int((a1 - a0) * 16));
        }
        p.setPen(QPen(kInk, 1));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(pivot.x() - radius, pivot.y() - radius, 2 * radius, 2 * radius), 0,
                  90 * 16);
        for (int t = 0; t <= 10; ++t) {
            const double theta = t * M_PI / 20;
            const double inner = t % 2 == 0 ? radius - 8 : radius - 5;
            p.drawLine(onArc(pivot, inner, theta), onArc(pivot, radius + 2, theta));
        }

        const QLineF needle(
            toView(m_lines[i]->property("X1").toDouble(), m_lines[i]->property("Y1").toDouble()),
            toView(m_lines[i]->property("X2").toDouble(), m_lines[i]->property("Y2").toDouble()));
        p.setPen(QPen(kNeedle, 1));
        p.drawLine(needle);

        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawEllipse(pivot, 4, 4);
    }
}

void MeterView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Labels over the picture pass their double clicks up to us; only the picture switches.
    if (!childAt(event->position().toPoint()))
        m_model.setVisible(C::picAPC, true);
    // Accepted in either case, so the double click does not travel on to the parent widget.
    event->accept();
}
