/*
 * Builds the status object from a single IntegrationState, with small helpers that turn each kind
 * of value into JSON or null. Measurements and rated values both pass through number(), so floats
 * are spelled alike throughout. Nothing is blanked when the link is down: the held values are
 * still written, and a reader has to look at "link" and "fresh" to judge them.
 */
#include "integrations/StatusJson.h"

#include "integrations/ShortestText.h"

#include <QJsonValue>

#include <optional>

namespace {

// The shortest decimal text of the float, read back as a double: 49.9f is 49.9 in the JSON,
// not 49.900001525878906.
QJsonValue number(std::optional<float> value)
{
    // A missing value becomes null, so it cannot be mistaken for a real 0.
    if (!value)
        return QJsonValue(QJsonValue::Null);
    bool ok = false;
    const double shortest = shortestText(value).toDouble(&ok);
    // Falls back to the plain widened float if the text does not parse.
    return ok ? QJsonValue(shortest) : QJsonValue(double(*value));
}

QJsonValue text(const QString &value)
{
    return value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
}

// A rated value of the information reply, as the UPS sent it ("1000", "12.0"); null when it is
// not a number.
QJsonValue rated(const QString &value)
{
    // "12.0" parses to 12.0f, is shortened to "12" and ends up as the JSON number 12. An empty
    // string fails to parse and so gives null as well.
    bool ok = false;
    const float v = value.toFloat(&ok);
    return ok ? number(v) : QJsonValue(QJsonValue::Null);
}

QJsonValue source(const LinkSource &s)
{
    // Gives "COM3" for serial port 3 and the server's name for a NUT server. The kinds without a
    // usable source are listed rather than left to a default, so that a compiler can warn when a
    // new kind is not handled.
    switch (s.kind) {
    case LinkSource::Kind::SerialPort:
        return QStringLiteral("COM%1").arg(s.comPort);
    case LinkSource::Kind::NutServer:
        return s.nutName;
    case LinkSource::Kind::NotOpened:
    case LinkSource::Kind::NoPortUsable:
    case LinkSource::Kind::PortNotUsable:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

} // namespace

QString StatusJson::linkWord(LinkState::Link link)
{
    switch (link) {
    case LinkState::Link::Searching:
        return QStringLiteral("searching");
    case LinkState::Link::Connected:
        return QStringLiteral("connected");
    case LinkState::Link::Lost:
        return QStringLiteral("lost");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

QString StatusJson::shutdownWord(ShutdownPhase phase)
{
    // The names --status shows, as one word each ("power-off requested": power_off_requested).
    QString word = QString::fromLatin1(shutdownPhaseName(phase));
    return word.replace(u' ', u'_').replace(u'-', u'_');
}

QJsonObject StatusJson::object(const IntegrationState &state)
{
    const UpsSnapshot &ups = state.ups;
    using M = UpsReading::Measurement;
    // The enumerator is the index into the values, so the order of Measurement and that of the
    // array have to stay in step.
    const auto measurement = [&ups](M m) { return number(ups.values[std::size_t(m)]); };
    const UpsInformation &info = ups.information;
    // The keys are what consumers depend on, so renaming one breaks them. "battery_voltage"
    // appears twice on purpose of place: under "reading" it is the measured value, under
    // "information" the rated one. For "beeper_on" and "time_left" the optional itself is tested,
    // so a known false or 0 is written as such and only an unknown value becomes null.
    return QJsonObject{
        {QStringLiteral("ups"), state.upsName},
        {QStringLiteral("link"), linkWord(state.link)},
        {QStringLiteral("source"), source(state.source)},
        {QStringLiteral("fresh"), ups.linkUp},
        {QStringLiteral("power"),
         QJsonObject{
             {QStringLiteral("mains_failed"), ups.power.mainsFailed},
             {QStringLiteral("battery_low"), ups.power.batteryLow},
             {QStringLiteral("bypass"), ups.power.bypass},
             {QStringLiteral("ups_failed"), ups.power.upsFailed},
         }},
        {QStringLiteral("ups_state"),
         QJsonObject{
             {QStringLiteral("self_test"), ups.selfTest},
             {QStringLiteral("switch_off_pending"), ups.shutdownActive},
             {QStringLiteral("beeper_on"),
              ups.beeperOn ? QJsonValue(*ups.beeperOn) : QJsonValue(QJsonValue::Null)},
             {QStringLiteral("output_off"), ups.outputOff},
         }},
        {QStringLiteral("reading"),
         QJsonObject{
             {QStringLiteral("input_voltage"), measurement(M::InputVoltage)},
             {QStringLiteral("output_voltage"), measurement(M::OutputVoltage)},
             {QStringLiteral("load"), measurement(M::Load)},
             {QStringLiteral("battery_charge"), measurement(M::BatteryCharge)},
             {QStringLiteral("input_frequency"), measurement(M::InputFrequency)},
             {QStringLiteral("temperature"), measurement(M::Temperature)},
             {QStringLiteral("battery_voltage"), number(ups.batteryVoltage)},
             {QStringLiteral("input_fault_voltage"), number(ups.inputFaultVoltage)},
         }},
        {QStringLiteral("information"),
         QJsonObject{
             {QStringLiteral("model"), text(info.model)},
             {QStringLiteral("version"), text(info.version)},
             {QStringLiteral("rated_power"), rated(info.ratedPower)},
             {QStringLiteral("rated_voltage"), rated(info.ratedVoltage)},
             {QStringLiteral("rated_frequency"), rated(info.ratedFrequency)},
             {QStringLiteral("battery_count"), rated(info.batteryCount)},
             {QStringLiteral("battery_voltage"), rated(info.batteryVoltage)},
         }},
        {QStringLiteral("time_left"),
         ups.countdownSeconds ? QJsonValue(*ups.countdownSeconds) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("shutdown"), shutdownWord(state.shutdown)},
    };
}
