#pragma once

#include <cstdint>

// Qt's own texts (the standard buttons "OK", "Yes", "No", the edit menus) in the interface's
// language: Qt's Chinese translation is installed for offset 1000 and removed for 0.
// Returns false when the Chinese translation is wanted but cannot be loaded (Qt's
// translations are not installed); the texts then stay English.
bool useQtStandardTexts(int16_t languageOffset);
