#pragma once

#include "mainmodel/Needles.h"

#include <QWidget>

#include <array>
#include <optional>

class ControlBinder;
class ControlModel;

// The needle-meter view: six quarter-circle meters drawn by our own painting,
// with the scale numbers, captions and number boxes laid over them. The needles
// Line1(0..5) are plain objects carrying their end points in twips relative to
// the window (X1, Y1 the pivot; X2, Y2 the tip); the view paints them.
class MeterView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Meters = 6;

    MeterView(ControlBinder &binder, Needles &needles, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void moveNeedle(int index);
    QPointF toView(double xTwips, double yTwips) const;

    ControlModel &m_model;
    Needles &m_needles;
    std::array<QObject *, Meters> m_lines{};
    std::array<std::optional<NeedlePoint>, Meters> m_shownTips{}; // what the lines were given
};
