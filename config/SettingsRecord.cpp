/*
 * Derives two run-time values from settings numbers; a delay of 3, for instance, gives "S03".
 */
#include "config/SettingsRecord.h"

QString shutdownCommandFor(int16_t upsOffDelay)
{
    if (upsOffDelay == 0)
        return QStringLiteral("S.5");
    return QStringLiteral("S%1").arg(int(upsOffDelay), 2, 10, QLatin1Char('0'));
}

int16_t languageOffsetAtStart(int16_t language)
{
    return language != 0 ? 1000 : 0;
}
