/*
 * Makes arbitrary bytes readable on a single line, one byte at a time.
 */
#include "simline/WireText.h"

QByteArray wireText(const QByteArray &bytes)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    QByteArray text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, 0xE9 would be negative and shift to a negative index; unsigned, it
        // gives digits E and 9, so "\xE9".
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\\') {
            text += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7f) {
            text += c;
        } else {
            text += "\\x";
            text += hexDigits[byte >> 4];
            text += hexDigits[byte & 0x0f];
        }
    }
    return text;
}
