/*
 * Splits a request line into words and quotes text so that split() reads it back as one word.
 * Bytes are gathered raw and decoded as UTF-8 a word at a time.
 */
#include "netserver/NetWords.h"

namespace NetWords {

std::optional<QStringList> split(QByteArrayView line)
{
    QStringList words;
    QByteArray word;
    bool inWord = false;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            // A backslash with nothing after it makes the whole line invalid.
            if (i + 1 == line.size())
                return std::nullopt;
            word += line[++i];
            inWord = true;
        } else if (c == '"') {
            inQuotes = !inQuotes;
            // Set even without a byte, so that "" gives an empty word; a run of blanks gives none.
            inWord = true;
        } else if (!inQuotes && (c == ' ' || c == '\t')) {
            if (inWord)
                words.append(QString::fromUtf8(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inQuotes)
        return std::nullopt;
    if (inWord)
        words.append(QString::fromUtf8(word));
    return words;
}

QByteArray quoted(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (const char c : bytes) {
        // For example, a"b becomes "a\"b".
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace NetWords
