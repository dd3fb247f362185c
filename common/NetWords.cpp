/*
 * Cuts a line of bytes into words and wraps a text as one quoted word. split walks the bytes once,
 * tracking whether a word has begun and whether quotes are open; quoted escapes the characters
 * split treats as special, so split reads its result back as a single word.
 */
#include "common/NetWords.h"

namespace NetWords {

std::optional<QStringList> split(QByteArrayView line)
{
    QStringList words;
    QByteArray word;
    // One buffer for every word: it is emptied, not freed, between them.
    word.reserve(line.size());
    // Kept apart from the word's length so that empty quotes still count: a "" b gives three
    // words, the middle one empty.
    bool inWord = false;
    bool inQuotes = false;
    const auto plain = [&inQuotes](char c) {
        return c != '\\' && c != '"' && (inQuotes || (c != ' ' && c != '\t'));
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            if (i + 1 == line.size())
                return std::nullopt;
            // The escaped byte joins the word unexamined, so \" neither opens nor closes a quote.
            word += line[++i];
            inWord = true;
        } else if (c == '"') {
            inQuotes = !inQuotes;
            inWord = true;
        } else if (!inQuotes && (c == ' ' || c == '\t')) {
            if (inWord)
                words.append(QString::fromUtf8(word));
            word.resize(0);
            inWord = false;
        } else {
            // A run of ordinary characters is taken at once.
            qsizetype end = i + 1;
            while (end < line.size() && plain(line[end]))
                ++end;
            word += line.sliced(i, end - i);
            inWord = true;
            // The loop's ++i then lands on end, the first byte not taken.
            i = end - 1;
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
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace NetWords
