#pragma once

#include "common/TextId.h"

#include <QString>

// The built-in bilingual string table: English rows 1..42 and 51..121, Chinese at
// row + 1000. Returns an empty text for a row that does not exist.
QString stringTableEntry(int row);

// The text of `id` in one language, whatever the current one is.
QString englishText(TextId id);
QString chineseText(TextId id);

// The text of `id` in the current language (row id + LanguageOffset, summed in 16-bit
// arithmetic). Never cached: a language change takes effect at the next call.
QString LoadText(TextId id);
