/*
 * Turns a snapshot of the UPS into the variables that network clients read, as names paired with
 * text. list() builds the whole set afresh from the Source it is given, taking ups.status from
 * statusText() and ups.alarm from alarms(); a reading that is absent becomes empty text, and its
 * variable is then left out. info() is a separate, fixed table of descriptions keyed by the same
 * names. No function here changes its input or keeps state between calls, apart from that table,
 * which is built once.
 */
#include "netserver/ServedVariables.h"

#include <QStringList>

#ifndef KESTREL_VERSION
// Has to be a quoted string, because list() pastes it into QStringLiteral for driver.version; a
// build that defines none reports "0".
#define KESTREL_VERSION "0"
#endif

namespace ServedVariables {

const QHash<QString, Info> &info()
{
    // Built on the first call and shared by reference afterwards. The flag is true for the names
    // whose values are numbers. A name's presence here does not mean that list() emits it:
    // battery.runtime, for one, has an entry only.
    static const QHash<QString, Info> info{
        {QStringLiteral("battery.charge"), {"Battery charge (percent of full)", true}},
        {QStringLiteral("battery.runtime"), {"Battery runtime (seconds)", true}},
        {QStringLiteral("battery.voltage"), {"Battery voltage (V)", true}},
        {QStringLiteral("battery.voltage.nominal"), {"Nominal battery voltage (V)", true}},
        {QStringLiteral("battery.packs"), {"Number of battery packs", true}},
        {QStringLiteral("device.mfr"), {nullptr, false}},
        {QStringLiteral("device.model"), {nullptr, false}},
        {QStringLiteral("device.type"), {nullptr, false}},
        {QStringLiteral("driver.name"), {"Driver name", false}},
        {QStringLiteral("driver.version"), {"Driver version - NUT release", false}},
        {QStringLiteral("input.frequency"), {"Input line frequency (Hz)", true}},
        {QStringLiteral("input.frequency.nominal"), {"Nominal input line frequency (Hz)", true}},
        {QStringLiteral("input.voltage"), {"Input voltage (V)", true}},
        {QStringLiteral("input.voltage.fault"), {nullptr, true}},
        {QStringLiteral("input.voltage.nominal"), {"Nominal input voltage (V)", true}},
        {QStringLiteral("output.voltage"), {"Output voltage (V)", true}},
        {QStringLiteral("output.voltage.nominal"), {"Nominal output voltage (V)", true}},
        {QStringLiteral("ups.alarm"), {"UPS alarms", false}},
        {QStringLiteral("ups.beeper.status"), {"UPS beeper status", false}},
        {QStringLiteral("ups.delay.shutdown"),
         {"Interval to wait after shutdown with delay command (seconds)", true}},
        {QStringLiteral("ups.firmware"), {"UPS firmware", false}},
        {QStringLiteral("ups.load"), {"Load on UPS (percent of full)", true}},
        {QStringLiteral("ups.mfr"), {"UPS manufacturer", false}},
        {QStringLiteral("ups.model"), {"UPS model", false}},
        {QStringLiteral("ups.power.nominal"), {"UPS power rating (VA)", true}},
        {QStringLiteral("ups.realpower.nominal"), {"UPS real power rating (W)", true}},
        {QStringLiteral("ups.status"), {"UPS status", false}},
        {QStringLiteral("ups.temperature"), {"UPS temperature (degrees C)", true}},
        {QStringLiteral("ups.timer.shutdown"),
         {"Time before the load will be shutdown (seconds)", true}},
    };
    return info;
}

// Empty when neither condition holds, which both callers rely on: statusText() then omits ALARM,
// and list() omits ups.alarm. With both, the texts are joined by a space.
QString alarms(const UpsSnapshot &snapshot)
{
    // The texts of the network tools' own Q1 driver.
    QStringList out;
    if (snapshot.power.upsFailed)
        out << QStringLiteral("UPS selftest failed!");
    if (snapshot.shutdownActive)
        out << QStringLiteral("Shutdown imminent!");
    return out.join(u' ');
}

// Joins the status words in a fixed order. On battery with a low battery and the UPS's own
// shutdown active, but no forced shutdown, the result is "ALARM OB LB FSD"; with a forced shutdown
// as well it is "FSD ALARM OB LB", so FSD appears once either way.
QString statusText(const Source &source)
{
    const UpsSnapshot &s = source.snapshot;
    QStringList words;
    if (source.forcedShutdown)
        words << QStringLiteral("FSD");
    if (!alarms(s).isEmpty())
        words << QStringLiteral("ALARM");
    // OFF takes the place of OL and OB, so exactly one of the three is present.
    if (s.outputOff)
        words << QStringLiteral("OFF");
    else
        words << (s.power.mainsFailed ? QStringLiteral("OB") : QStringLiteral("OL"));
    if (s.power.batteryLow)
        words << QStringLiteral("LB");
    if (s.power.bypass)
        words << QStringLiteral("BYPASS");
    if (s.selfTest)
        words << QStringLiteral("CAL");
    // The UPS itself is about to switch off: the clients must go down as for our own FSD.
    if (s.shutdownActive && !source.forcedShutdown)
        words << QStringLiteral("FSD");
    return words.join(u' ');
}

QList<std::pair<QString, QString>> list(const Source &source)
{
    QList<std::pair<QString, QString>> variables;
    // Old readings are not passed on as current ones. A forced shutdown still has to reach the
    // clients, so ups.status alone survives, its other words coming from the last snapshot.
    if (source.stale()) {
        if (source.forcedShutdown)
            variables.append({QStringLiteral("ups.status"), statusText(source)});
        return variables;
    }
    const UpsSnapshot &s = source.snapshot;
    const UpsInformation &info = s.information;
    // Drops empty values, so the calls below need no check of their own, and cuts long ones to
    // StringLength.
    const auto add = [&variables](const char *name, const QString &value) {
        if (!value.isEmpty())
            variables.append({QString::fromLatin1(name), value.left(StringLength)});
    };
    // As the network tools' own Q1 driver writes them: "220.0", "50.0", "2.25", "45".
    const auto fixed = [](std::optional<float> v, int decimals) {
        return v ? QString::number(double(*v), 'f', decimals) : QString();
    };
    // Ratings arrive as text and are reformatted through a number: "24" with one decimal becomes
    // "24.0". Text that does not parse gives an empty value, so the variable is omitted rather
    // than shown as 0.
    const auto rated = [&fixed](const QString &text, int decimals) {
        bool ok = false;
        const float v = text.toFloat(&ok);
        return fixed(ok ? std::optional<float>(v) : std::nullopt, decimals);
    };
    using M = UpsReading::Measurement;
    // In name order, as they are listed.
    add("battery.charge", fixed(s.values[M::BatteryCharge], 0));
    add("battery.packs", rated(info.batteryCount, 0));
    add("battery.voltage", fixed(s.batteryVoltage, 2));
    add("battery.voltage.nominal", rated(info.batteryVoltage, 1));
    add("device.model", info.model);
    add("device.type", QStringLiteral("ups"));
    add("driver.name", QStringLiteral("kestrel-monitor"));
    add("driver.version", QStringLiteral(KESTREL_VERSION));
    add("input.frequency", fixed(s.values[M::InputFrequency], 1));
    add("input.frequency.nominal", rated(info.ratedFrequency, 0));
    add("input.voltage", fixed(s.values[M::InputVoltage], 1));
    add("input.voltage.fault", fixed(s.inputFaultVoltage, 1));
    add("input.voltage.nominal", rated(info.ratedVoltage, 0));
    add("output.voltage", fixed(s.values[M::OutputVoltage], 1));
    add("ups.alarm", alarms(s));
    // Three cases: an unknown beeper state omits the variable, while a known one that is off is
    // reported as "disabled".
    if (s.beeperOn)
        add("ups.beeper.status",
            *s.beeperOn ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    if (s.shutdownDelaySeconds)
        add("ups.delay.shutdown", QString::number(*s.shutdownDelaySeconds));
    add("ups.firmware", info.version);
    add("ups.load", fixed(s.values[M::Load], 0));
    add("ups.model", info.model);
    add("ups.realpower.nominal", rated(info.ratedPower, 0));
    add("ups.status", statusText(source));
    add("ups.temperature", fixed(s.values[M::Temperature], 1));
    // Our countdown to the shutdown; -1 while none runs.
    add("ups.timer.shutdown", QString::number(s.countdownSeconds.value_or(-1)));
    return variables;
}

} // namespace ServedVariables
