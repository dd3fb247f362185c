/*
 * Turns meter values into needle tip positions by rotating each tip about a fixed pivot. The
 * constructor and resetToDesign put the tips at rest but leave the recorded geometry at zero, so
 * recordRestingGeometry has to run before SetNeedle gives useful positions. SetNeedle works from
 * that recorded geometry and not from the current tip, so repeated moves do not add up rounding
 * errors. Resets and moves both announce themselves through needleMoved.
 */
#include "mainmodel/Needles.h"

#include <cmath>

namespace {

struct DesignNeedle
{
    NeedlePoint pivot;
    NeedlePoint tip;
    int16_t minimum;
};

// Pivot and resting tip of Line1(0..5) as designed, in twips.
constexpr std::array<DesignNeedle, Needles::Count> kDesign{{
    {{615, 2325}, {1410, 2325}, 200},
    {{3315, 2325}, {4095, 2325}, 200},
    {{5910, 2340}, {6675, 2340}, 0},
    {{5895, 3990}, {6705, 3990}, 0},
    {{630, 4005}, {1350, 4005}, 30},
    {{3330, 4005}, {4065, 4005}, 0},
}};

// The meters were calibrated with this value, not with the full-precision pi.
constexpr double kPi = 3.1416;

} // namespace

Needles::Needles(QObject *parent) : QObject(parent)
{
    resetToDesign();
}

void Needles::resetToDesign()
{
    NeedleZeroX = {};
    NeedleZeroY = {};
    NeedleLength = {};
    for (int i = 0; i < Count; ++i) {
        m_tip[i] = kDesign[i].tip;
        m_value[i] = kDesign[i].minimum;
        // Tip and value are stored before the signal, so a slot reads the new state of this
        // needle; needles with a higher index have not been reset yet at that moment.
        emit needleMoved(i);
    }
}

int16_t Needles::restingValue(int index)
{
    return (index >= 0 && index < Count) ? kDesign[index].minimum : 0;
}

void Needles::recordRestingGeometry()
{
    for (int i = 0; i < Count; ++i) {
        NeedleZeroX[i] = int16_t(std::lround(kDesign[i].tip.x));
        NeedleZeroY[i] = int16_t(std::lround(kDesign[i].tip.y));
        // The needles rest horizontally, pointing right, so the x distance is the whole length:
        // needle 0 gives 1410 - 615 = 795.
        NeedleLength[i] = int16_t(std::lround(kDesign[i].tip.x - kDesign[i].pivot.x));
    }
}

void Needles::SetNeedle(int index, int16_t value)
{
    if (index < 0 || index >= Count)
        return;

    // The product is worked as a 16-bit value would be; callers keep values inside
    // the meter's range, so a wider type gives the same results without overflow.
    int32_t p = 0;
    // Angle from rest, in radians. For needles 0 and 1, 50 units turn it 90 degrees: value 250
    // gives p = 4500 and theta of about pi/2.
    double theta = 0;
    switch (index) {
    case 0:
    case 1:
        p = (int32_t(value) - 200) * 90;
        theta = p * kPi / 50 / 180;
        break;
    case 2:
        p = int32_t(value) * 90;
        theta = p * kPi / 125 / 180;
        break;
    case 3:
        p = int32_t(value) * 9;
        theta = p * kPi / 10 / 180;
        break;
    case 4:
        p = (int32_t(value) - 30) * 90;
        theta = p * kPi / 50 / 180;
        break;
    case 5:
        p = int32_t(value) * 90;
        theta = p * kPi / 75 / 180;
        break;
    }

    const double length = NeedleLength[index];
    // At theta 0 this is the resting tip. With needle 0 at 250 the tip lands near x = 1410 - 795 =
    // 615, straight above the pivot, at y = 2325 - 795 = 1530.
    m_tip[index].x = float(NeedleZeroX[index] - (1 - std::cos(theta)) * length);
    m_tip[index].y = float(NeedleZeroY[index] - length * std::sin(theta));
    m_value[index] = value;
    emit needleMoved(index);
}

NeedlePoint Needles::pivot(int index) const
{
    return (index >= 0 && index < Count) ? kDesign[index].pivot : NeedlePoint{};
}

NeedlePoint Needles::tip(int index) const
{
    return (index >= 0 && index < Count) ? m_tip[index] : NeedlePoint{};
}

int16_t Needles::value(int index) const
{
    return (index >= 0 && index < Count) ? m_value[index] : 0;
}
