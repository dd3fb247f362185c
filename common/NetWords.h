#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// The words of the network UPS protocol's lines, both ways: the server reads requests and
// quotes its answers with them, the client quotes its requests and reads the answers.
namespace NetWords {

// A line's words: blanks and tabs separate them; "..." keeps blanks inside one word;
// a backslash, inside quotes or not, takes the next character as it stands. Nothing when a
// quote is left open or the line ends in a backslash, so a half-read argument never acts.
// The bytes are read as UTF-8.
std::optional<QStringList> split(QByteArrayView line);

// The text in double quotes with '\' and '"' escaped by a backslash, in UTF-8.
QByteArray quoted(const QString &text);

} // namespace NetWords
