#pragma once

#include <QString>
#include <QWidget>

#include <array>

class ControlBinder;
class ControlModel;

// The value text of a bar as a number: a plain decimal with "." whatever the
// locale; anything else (empty, words, exponents) reads as 0. Negative values
// read as 0 too, so a bar never shrinks below its empty width.
double barValue(const QString &text);

// Width in twips of the bar of `row` (0 input, 1 output, 2 load, 3 battery,
// 4 temperature, 5 frequency) for a value text; 15 is an empty bar.
float barWidthTwips(int row, const QString &valueText);

// The horizontal bar view: six rows of caption, bar, value and unit, with the
// scale numbers above each bar at the bar positions they stand for.
class BarView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Rows = 6;

    explicit BarView(ControlBinder &binder, QWidget *parent = nullptr);

    // The current width of a row's bar in twips (before clipping by its container).
    float barWidth(int row) const;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void resizeBar(int row);

    ControlModel &m_model;
    std::array<QWidget *, Rows> m_bars{};
    std::array<float, Rows> m_widths{};
};
