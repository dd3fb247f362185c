/*
 * Renders one scrape: it walks the variables that ServedVariables lists for the state and turns
 * each into a gauge with its HELP and TYPE lines. Status flags, the beeper and the model have
 * forms of their own, numeric variables are written as they stand, and other text variables are
 * left out. The link gauge comes last and does not depend on that list.
 */
#include "integrations/PrometheusMetrics.h"

#include "netserver/ServedVariables.h"

#include <QStringList>

#include <array>

namespace {

// Every flag our status can hold, each always written, 0 or 1, so that a series does not come
// and go with the flag.
constexpr std::array<const char *, 8> kFlags{"OL",  "OB",  "LB",  "BYPASS",
                                             "CAL", "OFF", "FSD", "ALARM"};

void metricHead(QByteArray &out, const QByteArray &name, const QByteArray &help)
{
    out += "# HELP " + name + ' ' + help + "\n# TYPE " + name + " gauge\n";
}

// "battery.charge" becomes network_ups_tools_battery_charge, as a metric name cannot hold a dot.
QByteArray metricName(const QString &variable)
{
    QByteArray name = "network_ups_tools_" + variable.toLatin1();
    name.replace('.', '_');
    return name;
}

// A label value: backslash, quote and line feed escaped.
QByteArray labelValue(const QString &text)
{
    // The backslash goes first; done later, it would double the backslashes that the other two
    // replacements add.
    QByteArray v = text.toUtf8();
    v.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return v;
}

} // namespace

void PrometheusMetrics::render(const IntegrationState &state, QByteArray &out)
{
    out.resize(0);
    const ServedVariables::Source source{state.ups, shutdownBegun(state.shutdown),
                                         upsSetAside(state.shutdown)};
    const auto &info = ServedVariables::info();
    for (const auto &[variable, value] : ServedVariables::list(source)) {
        const QByteArray name = metricName(variable);
        const ServedVariables::Info &about = info[variable];
        const QByteArray help = about.description ? QByteArray(about.description)
                                                  : "NUT variable " + variable.toLatin1();
        if (variable == QLatin1String("ups.status")) {
            metricHead(out, name, "UPS status flags");
            // Flags are compared as whole words. "OB LB" gives 1 for OB and LB and 0 for the other
            // six; a word outside kFlags gets no series.
            const QStringList words = value.split(u' ', Qt::SkipEmptyParts);
            for (const char *flag : kFlags)
                out += name + "{flag=\"" + flag + "\"} " +
                       (words.contains(QLatin1String(flag)) ? "1\n" : "0\n");
        } else if (variable == QLatin1String("ups.beeper.status")) {
            // As the exporter has it: enabled 1, disabled 0.
            metricHead(out, name, help);
            out += name + (value == QLatin1String("enabled") ? " 1\n" : " 0\n");
        } else if (variable == QLatin1String("device.model")) {
            metricHead(out, "network_ups_tools_device_info", "UPS device information");
            out += "network_ups_tools_device_info{model=\"" + labelValue(value) +
                   "\",type=\"ups\"} 1\n";
        } else if (about.number) {
            metricHead(out, name, help);
            out += name + ' ' + value.toLatin1() + '\n';
        }
    }
    // Written even when no variable is listed, so a scrape can tell a lost link from a failed one.
    metricHead(out, "kestrel_link_connected",
               "Whether the UPS answers: 0 while searching or lost, the values then stale");
    out += state.link == LinkState::Link::Connected ? "kestrel_link_connected 1\n"
                                                    : "kestrel_link_connected 0\n";
}
