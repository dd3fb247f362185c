#pragma once

#include <cstdint>

// Colours are kept as the platform colour values the state logic compares:
// red + green * 256 + blue * 65536.
using ColourValue = uint32_t;

constexpr ColourValue ColourRed = 255;
constexpr ColourValue ColourBlue = 16711680;

constexpr ColourValue colourValue(int red, int green, int blue)
{
    return ColourValue(red) | (ColourValue(green) << 8) | (ColourValue(blue) << 16);
}
constexpr int colourRedPart(ColourValue c)
{
    return int(c & 0xff);
}
constexpr int colourGreenPart(ColourValue c)
{
    return int((c >> 8) & 0xff);
}
constexpr int colourBluePart(ColourValue c)
{
    return int((c >> 16) & 0xff);
}
