/*
 * Converts between text and numbers without consulting the locale. Both readers go through readAs,
 * which lets plainDecimal check the field and copy it into a fixed ASCII buffer before
 * std::from_chars parses it; a field that fails either step comes back as nullopt. Going the other
 * way, text prints a value, and rounded fits a double into 16 bits.
 */
#include "upslink/NumberText.h"

#include "upslink/UpsProtocol.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace NumberText {

namespace {

// QChar::isDigit would also accept digits of other scripts, which the cast to char in plainDecimal
// would mangle.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The plain decimal form, copied as ASCII for from_chars (which takes no '+').
// Status fields are at most five characters; anything much longer is junk.
struct Ascii
{
    std::array<char, 34> chars{};
    qsizetype size = 0;
};

std::optional<Ascii> plainDecimal(QStringView field)
{
    field = UpsProtocol::trimBlanks(field);
    Ascii out;
    if (!field.isEmpty() &&
        (field.front() == QLatin1Char('+') || field.front() == QLatin1Char('-'))) {
        if (field.front() == QLatin1Char('-'))
            out.chars[out.size++] = '-';
        field = field.mid(1);
    }
    // One place of the 34 stays reserved for a minus already stored: 33 characters plus the sign
    // just fit.
    if (field.isEmpty() || field.size() > qsizetype(out.chars.size()) - 1)
        return std::nullopt;
    bool seenPoint = false;
    bool seenDigit = false;
    for (QChar c : field) {
        if (isDigit(c))
            seenDigit = true;
        else if (c == QLatin1Char('.') && !seenPoint)
            seenPoint = true;
        else
            return std::nullopt;
        out.chars[out.size++] = char(c.unicode());
    }
    // Turns away a lone "." or "-.", which get through the loop.
    if (!seenDigit)
        return std::nullopt;
    return out;
}

// Reads straight into T: going through double first could round twice.
template <typename T> std::optional<T> readAs(QStringView field)
{
    const auto ascii = plainDecimal(field);
    if (!ascii)
        return std::nullopt;
    T value{};
    const char *last = ascii->chars.data() + ascii->size;
    const auto [end, ec] = std::from_chars(ascii->chars.data(), last, value);
    if (ec != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<float> readSingle(QStringView field)
{
    return readAs<float>(field);
}

std::optional<int16_t> readInt16(QStringView field)
{
    const auto value = readAs<double>(field);
    if (!value)
        return std::nullopt;
    const double whole = std::nearbyint(*value);
    // The range is checked after rounding: 32767.4 becomes 32767 and passes, 32767.5 goes to the
    // even 32768 and is refused.
    if (whole < std::numeric_limits<int16_t>::min() || whole > std::numeric_limits<int16_t>::max())
        return std::nullopt;
    return int16_t(whole);
}

QString text(float value)
{
    if (value == 0)
        value = 0; // no "-0"
    // The largest float takes 39 digits in fixed form, so 64 characters leave room to spare.
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::fixed);
    if (ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer.data(), end - buffer.data());
}

QString text(int value)
{
    return QString::number(value);
}

// Saturates where readInt16 refuses: 40000 gives 32767 and -40000 gives -32768.
int16_t rounded(double value)
{
    const double whole = std::nearbyint(value);
    if (whole <= std::numeric_limits<int16_t>::min())
        return std::numeric_limits<int16_t>::min();
    if (whole >= std::numeric_limits<int16_t>::max())
        return std::numeric_limits<int16_t>::max();
    return int16_t(whole);
}

} // namespace NumberText
