#pragma once

#include <QDate>
#include <QMetaType>
#include <QString>

#include <optional>

class PlatformFile;

// The battery's install date and expected life: [Battery] in platform.ini, beside the other
// settings of our own, since Kestrel.ini keeps its one line byte for byte. Installed= is
// yyyy-MM-dd (nothing: not known, no reminder); LifeYears= 1 to 20, 4 by default.
struct BatteryConfig
{
    static constexpr int DefaultLifeYears = 4;
    static constexpr int MaxLifeYears = 20;

    std::optional<QDate> installed;
    int lifeYears = DefaultLifeYears;

    static BatteryConfig from(const PlatformFile &file);
    static std::optional<QDate> parseDate(const QString &text);
    // Writes both keys into `platformIniPath` (created when missing), every other line kept.
    bool writeTo(const QString &platformIniPath) const;

    std::optional<QDate> dueDate() const;
    // Whole months since the install, on `today`.
    std::optional<int> ageMonths(const QDate &today) const;
    bool due(const QDate &today) const;

    friend bool operator==(const BatteryConfig &, const BatteryConfig &) = default;
};

Q_DECLARE_METATYPE(BatteryConfig)
