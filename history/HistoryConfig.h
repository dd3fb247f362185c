#pragma once

class PlatformFile;

// How long the history keeps its rows: [History] in platform.ini, RawHours=48 and
// MinuteDays=365 by default. A value that is not a positive whole number gives the default.
struct HistoryConfig
{
    int rawHours = 48;
    int minuteDays = 365;

    static HistoryConfig from(const PlatformFile &file);
};
