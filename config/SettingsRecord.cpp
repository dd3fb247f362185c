/*
 * Maps language 0 to offset 0, any other to 1000.
 */
#include "config/SettingsRecord.h"

int16_t languageOffsetAtStart(int16_t language)
{
    return language != 0 ? 1000 : 0;
}
