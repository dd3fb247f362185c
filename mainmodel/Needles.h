#pragma once

#include <QObject>

#include <array>
#include <cstdint>

struct NeedlePoint
{
    float x = 0;
    float y = 0;
};

// The six meter needles of the main window, in twips relative to the window.
// Each needle turns about its fixed pivot; SetNeedle moves only the tip.
class Needles : public QObject
{
    Q_OBJECT
public:
    static constexpr int Count = 6;

    explicit Needles(QObject *parent = nullptr);

    // Load step: remember where the design puts each tip (on the scale's minimum).
    void recordRestingGeometry();
    // Back to the design: every tip at rest, the geometry not yet recorded.
    void resetToDesign();

    // Where needle `index` rests while nothing is known: its scale's minimum.
    static int16_t restingValue(int index);

    // Moves needle `index` to `value`, already limited to its meter's range.
    // Any other index does nothing.
    void SetNeedle(int index, int16_t value);

    NeedlePoint pivot(int index) const;
    NeedlePoint tip(int index) const;
    // The last value given to SetNeedle, or the scale's minimum before any.
    int16_t value(int index) const;

    std::array<int16_t, Count> NeedleZeroX{};
    std::array<int16_t, Count> NeedleZeroY{};
    std::array<int16_t, Count> NeedleLength{};

signals:
    void needleMoved(int index);

private:
    std::array<NeedlePoint, Count> m_tip{};
    std::array<int16_t, Count> m_value{};
};
