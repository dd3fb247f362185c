#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

// Numbers as the UPS sends them and as the main window shows them. Reading never
// consults the locale: "." is the decimal point everywhere.
namespace NumberText {

// A decimal number with an optional sign and an optional fraction ("220.5", "045",
// "-1", ".5"), with blanks allowed only around it. Anything else ("@@@@", "NAK",
// "2 5", "1e3", "inf", all blanks) is not a number.
std::optional<float> readSingle(QStringView field);

// The same form, rounded half to even to a whole number; a value outside the
// signed 16-bit range is not a number.
std::optional<int16_t> readInt16(QStringView field);

// The shortest decimal text that reads back as the same single-precision value
// (220.0 -> "220", 49.9 -> "49.9"), never in exponent form, and "0" for -0.
QString text(float value);
QString text(int value);

// Half to even, as every "rounded" in the decoding means (96.5 -> 96).
int16_t rounded(double value);

} // namespace NumberText
