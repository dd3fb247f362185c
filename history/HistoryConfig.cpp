/*
 * Reads the row limits from the History section, falling back key by key, so one bad entry does
 * not discard the other.
 */
#include "history/HistoryConfig.h"

#include "platform/PlatformFile.h"

HistoryConfig HistoryConfig::from(const PlatformFile &file)
{
    const PlatformSection history = file.section(QStringLiteral("History"));
    const auto positive = [&history](const char *key, int fallback) {
        bool ok = false;
        const int value = history.value(QLatin1String(key)).toInt(&ok);
        return ok && value > 0 ? value : fallback;
    };
    HistoryConfig config;
    // The fallback is the member's own initial value, so defaults live only in the struct.
    config.rawHours = positive("RawHours", config.rawHours);
    config.minuteDays = positive("MinuteDays", config.minuteDays);
    return config;
}
