/*
 * Turns hardware addresses from text into six bytes and back, and builds the magic packet from
 * those bytes. Text that breaks the format yields no address, so callers need no separate validity
 * flag.
 */
#include "wake/MacAddress.h"

namespace {

int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    const QChar lower = c.toLower();
    if (lower >= u'a' && lower <= u'f')
        return lower.unicode() - u'a' + 10;
    return -1;
}

} // namespace

std::optional<MacAddress> MacAddress::parse(QStringView text)
{
    constexpr qsizetype Length = 17;
    if (text.size() != Length)
        return std::nullopt;
    // The first separator sets the one the rest must repeat: "00:1a-2b..." is refused.
    const QChar separator = text[2];
    if (separator != u':' && separator != u'-')
        return std::nullopt;
    MacAddress mac;
    bool anySet = false;
    for (std::size_t i = 0; i < mac.bytes.size(); ++i) {
        // Each pair takes three characters with its separator: for i = 2 the digits are at 6 and
        // 7, the separator at 5.
        const qsizetype at = qsizetype(i) * 3;
        if (i > 0 && text[at - 1] != separator)
            return std::nullopt;
        const int high = hexDigit(text[at]);
        const int low = hexDigit(text[at + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        mac.bytes[i] = uint8_t(high * 16 + low);
        anySet = anySet || mac.bytes[i] != 0;
    }
    if (!anySet)
        return std::nullopt;
    return mac;
}

QString MacAddress::text() const
{
    QByteArray raw(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    return QString::fromLatin1(raw.toHex(':'));
}

QByteArray MacAddress::magicPacket() const
{
    QByteArray packet(6, char(0xff));
    const QByteArray raw(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    for (int i = 0; i < 16; ++i)
        packet += raw;
    return packet;
}
