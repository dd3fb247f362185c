/*
 * Turns one UPS's NUT variables into the same UpsReading the serial replies produce, so whoever
 * takes a reading need not know its source. Lookups go through small helpers that separate a
 * missing or unreadable value from a real one: numbers come back as empty optionals, texts as
 * empty strings. Status fills measurements and status bits, information fills texts only, and the
 * forced shutdown test stands apart from both. No state is kept between calls; each works from the
 * variables it is given.
 */
#include "upslink/NutVariables.h"

#include "upslink/NumberText.h"
#include "upslink/ReplyDecoder.h"

#include <QStringList>

#include <cmath>

namespace NutVariables {

namespace {

// Above this a battery voltage is a whole battery's, not a cell's.
constexpr float kMaxCellVoltage = 3.0f;
// Nominal volts of one lead-acid cell.
constexpr float kNominalCellVoltage = 2.0f;

std::optional<float> number(const Variables &vars, const char *name)
{
    // constFind tells a missing variable from one that is present, and the value is read without
    // copying the hash.
    const auto it = vars.constFind(QLatin1String(name));
    if (it == vars.cend())
        return std::nullopt;
    return NumberText::readSingle(*it);
}

// A value that does not read as a 16-bit integer gives nothing. The result is widened to float
// because the measurements are stored so.
std::optional<float> wholeNumber(const Variables &vars, const char *name)
{
    const auto it = vars.constFind(QLatin1String(name));
    if (it == vars.cend())
        return std::nullopt;
    if (const auto n = NumberText::readInt16(*it))
        return float(*n);
    return std::nullopt;
}

// The decoder's rule wants volts per cell; a whole battery's voltage is divided by its
// cells, counted from the nominal voltage.
std::optional<float> chargeFromBatteryVoltage(const Variables &vars)
{
    const auto volts = number(vars, "battery.voltage");
    if (!volts)
        return std::nullopt;
    float cell = *volts;
    // With 25.2 V and a nominal 24 V, 24 / 2 gives 12 cells, and 25.2 / 12 is 2.1 V per cell,
    // which the decoder turns into 69 percent.
    if (cell > kMaxCellVoltage) {
        const auto nominal = number(vars, "battery.voltage.nominal");
        const float cells = nominal ? std::round(*nominal / kNominalCellVoltage) : 0;
        // A missing nominal voltage counts as 0 cells, and one under 1 V rounds to 0; returning
        // here keeps the division below from dividing by zero.
        if (cells < 1)
            return std::nullopt;
        cell /= cells;
    }
    return float(ReplyDecoder::chargeFromCellVoltage(cell));
}

QString text(const Variables &vars, const char *name)
{
    return vars.value(QLatin1String(name)).trimmed();
}

} // namespace

UpsReading status(const Variables &vars)
{
    using M = UpsReading::Measurement;
    UpsReading r;
    r.kind = UpsReading::Kind::Status;
    r.values[M::InputVoltage] = number(vars, "input.voltage");
    r.values[M::OutputVoltage] = number(vars, "output.voltage");
    r.values[M::Load] = wholeNumber(vars, "ups.load");
    r.values[M::BatteryCharge] = wholeNumber(vars, "battery.charge");
    // The estimate from the voltage is made only when the server gave no usable charge; a reported
    // charge, even 0, wins.
    if (!r.values[M::BatteryCharge])
        r.values[M::BatteryCharge] = chargeFromBatteryVoltage(vars);
    r.values[M::InputFrequency] = number(vars, "input.frequency");
    r.values[M::Temperature] = number(vars, "ups.temperature");

    const QStringList words = text(vars, "ups.status").split(u' ', Qt::SkipEmptyParts);
    // Compares whole words, so the order in ups.status does not matter and a longer word
    // containing "OB" does not match. "OB LB" sets mainsFailed and batteryLow.
    const auto has = [&words](const char *word) { return words.contains(QLatin1String(word)); };
    UpsStatusBits &b = r.status;
    b.mainsFailed = has("OB");
    b.batteryLow = has("LB");
    b.bypass = has("BYPASS");
    b.upsFailed = has("ALARM");
    b.selfTest = has("CAL");
    b.shutdownActive = has("OFF");
    const QString type = text(vars, "ups.type");
    // A missing type leaves standby false; any type other than exactly "online" counts as standby.
    b.standby = !type.isEmpty() && type != QLatin1String("online");
    const QString beeper = text(vars, "ups.beeper.status");
    // Without the variable beeperOn keeps its initial value, so silence from the server is not
    // read as a beeper switched off.
    if (!beeper.isEmpty())
        b.beeperOn = beeper == QLatin1String("enabled");
    return r;
}

UpsReading information(const Variables &vars)
{
    UpsReading r;
    r.kind = UpsReading::Kind::Information;
    UpsInformation &i = r.information;
    // The model alone: the window's field has room for a model name, not for its maker too.
    i.model = text(vars, "device.model");
    if (i.model.isEmpty())
        i.model = text(vars, "device.mfr");
    i.ratedPower = text(vars, "ups.realpower.nominal");
    i.version = text(vars, "ups.firmware");
    i.ratedVoltage = text(vars, "input.voltage.nominal");
    if (i.ratedVoltage.isEmpty())
        i.ratedVoltage = text(vars, "output.voltage.nominal");
    i.ratedFrequency = text(vars, "input.frequency.nominal");
    if (i.ratedFrequency.isEmpty())
        i.ratedFrequency = text(vars, "output.frequency.nominal");
    i.batteryCount = text(vars, "battery.packs");
    i.batteryVoltage = text(vars, "battery.voltage.nominal");
    return r;
}

bool forcedShutdown(const Variables &vars)
{
    return text(vars, "ups.status").split(u' ', Qt::SkipEmptyParts).contains(QLatin1String("FSD"));
}

} // namespace NutVariables
