#pragma once

#include <QRect>

#include <cmath>

// Window layouts are designed in twips; 15 twips are one pixel at 96 dpi and
// Qt's high-DPI scaling takes care of other screens.
constexpr int kTwipsPerPixel = 15;

inline int tw(double twips)
{
    return int(std::lround(twips / kTwipsPerPixel));
}

inline QRect twRect(double left, double top, double width, double height)
{
    return QRect(tw(left), tw(top), tw(width), tw(height));
}
