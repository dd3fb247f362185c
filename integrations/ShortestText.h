#pragma once

#include <QString>

#include <charconv>
#include <optional>

// The shortest decimal text that reads back as the float (220.0f "220", 49.9f "49.9"), as the
// main window writes its values; empty for nothing.
inline QString shortestText(std::optional<float> value)
{
    if (!value)
        return QString();
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, *value);
    return QString::fromLatin1(text, written.ptr - text);
}
