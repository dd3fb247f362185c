#pragma once

#include <QString>

// The built-in bilingual string table: English ids 1..42 and 51..121,
// Chinese at id + 1000. Returns an empty text for an id that does not exist.
QString stringTableEntry(int id);

// The text of English id `id` in the current language (id + LanguageOffset,
// summed in 16-bit arithmetic). Never cached: a language change takes effect
// at the next call.
QString LoadText(int id);

// The title of the program's warning boxes.
inline constexpr int kTextWarning = 14;
