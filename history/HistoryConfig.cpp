/*
 * Reads the two retention limits from platform.ini, handing each member's default in as the
 * fallback, so the defaults are written once, in the struct.
 */
#include "history/HistoryConfig.h"

#include "platform/PrivateProfile.h"

#include <QDir>

namespace {

int positive(const QString &key, int fallback, const QString &file)
{
    bool ok = false;
    // A missing key reads as an empty string, which toInt rejects; "0" and "-5" parse but fail the
    // test below.
    const int value =
        PrivateProfile::read(QStringLiteral("History"), key, QString(), 64, file).toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

HistoryConfig HistoryConfig::load(const QString &programFolder)
{
    const QString file = QDir(programFolder).filePath(QStringLiteral("platform.ini"));
    HistoryConfig config;
    config.rawHours = positive(QStringLiteral("RawHours"), config.rawHours, file);
    config.minuteDays = positive(QStringLiteral("MinuteDays"), config.minuteDays, file);
    return config;
}
