/*
 * Turns a settings record into name and value texts and back, so that another process can run on
 * the same numbers. One table pairs ten record items with their names; copying, writing and
 * parsing all loop over it, which keeps both directions in step. of() picks what is served,
 * variables() writes it out, fromVariables() parses it on arrival, and followedBy() lays it over
 * the reader's own record.
 */
#include "config/ServedSettings.h"

#include <array>
#include <limits>

namespace {

struct Item
{
    SettingsRecord::Item item;
    const char *name;
};

// Language and PhoneNumber are absent, so the loops below never pass them on. An item added here
// also becomes required: fromVariables() then refuses a list without it.
constexpr std::array<Item, 10> kItems{{
    {SettingsRecord::UpsPort, "ups.port"},
    {SettingsRecord::BattLifeMin, "battery.life.min"},
    {SettingsRecord::BattLifeSec, "battery.life.sec"},
    {SettingsRecord::LowBattLifeMin, "battery.low.life.min"},
    {SettingsRecord::LowBattLifeSec, "battery.low.life.sec"},
    {SettingsRecord::WarnLeadMin, "warning.lead.min"},
    {SettingsRecord::WarnPeriodSec, "warning.period.sec"},
    {SettingsRecord::UpsOffDelay, "ups.off.delay"},
    {SettingsRecord::ModemPort, "modem.port"},
    {SettingsRecord::DialOptions, "dial.options"},
}};

const QString kPhoneSet = QStringLiteral("phone.set");
const QString kSettingsFile = QStringLiteral("file.settings");
const QString kPlatformFile = QStringLiteral("file.platform");

std::optional<QString> valueOf(const ServedSettings::Variables &variables, const QString &name)
{
    // The first match wins when a name occurs twice.
    for (const auto &[n, v] : variables) {
        if (n == name)
            return v;
    }
    return std::nullopt;
}

} // namespace

ServedSettings ServedSettings::of(const SettingsRecord &record, const QString &settingsFile,
                                  const QString &platformFile)
{
    ServedSettings served;
    for (const Item &i : kItems)
        served.record[i.item] = record[i.item];
    served.phoneNumberSet = !record.PhoneNumber.trimmed().isEmpty();
    served.settingsFile = settingsFile;
    served.platformFile = platformFile;
    return served;
}

SettingsRecord ServedSettings::followedBy(const SettingsRecord &own) const
{
    SettingsRecord run = own;
    for (const Item &i : kItems)
        run[i.item] = record[i.item];
    // Must follow the loop, which has just copied the served DialOptions: 101 there becomes 0
    // here.
    run[SettingsRecord::DialOptions] = 0;
    return run;
}

ServedSettings::Variables ServedSettings::variables() const
{
    Variables out;
    for (const Item &i : kItems)
        out.append({QLatin1String(i.name), QString::number(record[i.item])});
    out.append({kPhoneSet, phoneNumberSet ? QStringLiteral("1") : QStringLiteral("0")});
    out.append({kSettingsFile, settingsFile});
    out.append({kPlatformFile, platformFile});
    return out;
}

std::optional<ServedSettings> ServedSettings::fromVariables(const Variables &variables)
{
    ServedSettings served;
    for (const Item &i : kItems) {
        const std::optional<QString> text = valueOf(variables, QLatin1String(i.name));
        // Stays false when the name is missing, so an absent value fails like a text that is no
        // number. 40000 parses as an int but is refused by the range check, before the cast could
        // change it.
        bool ok = false;
        const int value = text ? text->toInt(&ok) : 0;
        if (!ok || value < std::numeric_limits<int16_t>::min() ||
            value > std::numeric_limits<int16_t>::max())
            return std::nullopt;
        served.record[i.item] = int16_t(value);
    }
    const std::optional<QString> phone = valueOf(variables, kPhoneSet);
    const std::optional<QString> settingsFile = valueOf(variables, kSettingsFile);
    const std::optional<QString> platformFile = valueOf(variables, kPlatformFile);
    if (!phone || (*phone != QLatin1String("0") && *phone != QLatin1String("1")) || !settingsFile ||
        !platformFile)
        return std::nullopt;
    served.phoneNumberSet = *phone == QLatin1String("1");
    served.settingsFile = *settingsFile;
    served.platformFile = *platformFile;
    return served;
}
