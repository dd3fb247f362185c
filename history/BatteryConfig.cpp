/*
 * Reads a battery's install date and expected life from settings, writes them back, and derives
 * the due date and age. Bad text does not fail a read: the date becomes none and the years stay at
 * their default. Without a date, dueDate() and ageMonths() return nothing and due() is false.
 */
#include "history/BatteryConfig.h"

#include "platform/PlatformFile.h"
#include "platform/PrivateProfile.h"

namespace {

const QString kSection = QStringLiteral("Battery");

} // namespace

std::optional<QDate> BatteryConfig::parseDate(const QString &text)
{
    const QDate d = QDate::fromString(text.trimmed(), Qt::ISODate);
    if (!d.isValid() || d.year() < 1990 || d.year() > 2200)
        return std::nullopt;
    return d;
}

BatteryConfig BatteryConfig::from(const PlatformFile &file)
{
    const PlatformSection battery = file.section(kSection);
    BatteryConfig config;
    config.installed = parseDate(battery.value(QStringLiteral("Installed")));
    bool ok = false;
    const int years = battery.value(QStringLiteral("LifeYears")).toInt(&ok);
    if (ok && years >= 1 && years <= MaxLifeYears)
        config.lifeYears = years;
    return config;
}

bool BatteryConfig::writeTo(const QString &platformIniPath) const
{
    const QString date = installed ? installed->toString(Qt::ISODate) : QString();
    // The second key is not tried when the first write fails, so false can also mean that only the
    // date was written.
    return PrivateProfile::write(kSection, QStringLiteral("Installed"), date, platformIniPath) &&
           PrivateProfile::write(kSection, QStringLiteral("LifeYears"), QString::number(lifeYears),
                                 platformIniPath);
}

std::optional<QDate> BatteryConfig::dueDate() const
{
    if (!installed)
        return std::nullopt;
    return installed->addYears(lifeYears);
}

std::optional<int> BatteryConfig::ageMonths(const QDate &today) const
{
    if (!installed || today < *installed)
        return std::nullopt;
    // Calendar months, less one when the day of the month is not yet reached: 15 January to 14
    // March gives 2, then 1.
    int months = (today.year() - installed->year()) * 12 + today.month() - installed->month();
    if (today.day() < installed->day())
        --months;
    return months;
}

bool BatteryConfig::due(const QDate &today) const
{
    const std::optional<QDate> d = dueDate();
    return d && today >= *d;
}
