// The metrics as the exporter's dashboards read them: its names, every status flag always
// there, and no value served while it is stale.
#include "ExampleState.h"
#include "integrations/PrometheusMetrics.h"

#include <QTest>

#include <functional>

namespace {

using Change = std::function<void(IntegrationState &)>;

} // namespace

// Lets the function travel through a test data column. It has to stand at global scope, outside
// the unnamed namespace, because it specializes a Qt template.
Q_DECLARE_METATYPE(Change)

class PrometheusMetricsTest : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void aModelCannotBreakTheFormat();
};

void PrometheusMetricsTest::lines_data()
{
    // Each row is a change made to the onMains() state, followed by texts that must and must not
    // occur in the output.
    QTest::addColumn<Change>("change");
    QTest::addColumn<QByteArrayList>("present");
    QTest::addColumn<QByteArrayList>("absent");

    const auto same = Change([](IntegrationState &) {});
    // The newline at the end pins the value, so that 1 does not match 10. The absent text begins
    // with a newline and ends with a space: it matches a sample without labels, but not a comment
    // line, where the name follows a space. No countdown is served as -1.
    QTest::newRow("on mains")
        << same
        << QByteArrayList{"network_ups_tools_input_voltage 220.0\n",
                          "network_ups_tools_battery_charge 96\n",
                          "network_ups_tools_ups_status{flag=\"OL\"} 1\n",
                          "network_ups_tools_ups_status{flag=\"OB\"} 0\n",
                          "network_ups_tools_ups_beeper_status 1\n",
                          "network_ups_tools_ups_timer_shutdown -1\n",
                          "kestrel_link_connected 1\n"}
        << QByteArrayList{"\nnetwork_ups_tools_ups_status "}; // the flags only, each labelled
    // Replaces the whole state, so nothing of onMains() is left in this row. OL is still expected,
    // as 0: a flag that is off keeps its line.
    QTest::newRow("on battery, low, counting")
        << Change([](IntegrationState &s) { s = onBatteryCounting(); })
        << QByteArrayList{"network_ups_tools_ups_status{flag=\"OB\"} 1\n",
                          "network_ups_tools_ups_status{flag=\"OL\"} 0\n",
                          "network_ups_tools_ups_status{flag=\"LB\"} 1\n",
                          "network_ups_tools_ups_timer_shutdown 117\n",
                          "network_ups_tools_input_voltage 0.0\n"}
        << QByteArrayList();
    QTest::newRow("a UPS fault raises the alarm")
        << Change([](IntegrationState &s) { s.ups.power.upsFailed = true; })
        << QByteArrayList{"network_ups_tools_ups_status{flag=\"ALARM\"} 1\n"} << QByteArrayList();
    QTest::newRow("the beeper off")
        << Change([](IntegrationState &s) { s.ups.beeperOn = false; })
        << QByteArrayList{"network_ups_tools_ups_beeper_status 0\n"} << QByteArrayList();
    // Unknown is not off: the row above expects 0, this one no such metric. The bare name also
    // rules out a comment line about it.
    QTest::newRow("a UPS that does not say its beeper")
        << Change([](IntegrationState &s) { s.ups.beeperOn.reset(); }) << QByteArrayList()
        << QByteArrayList{"network_ups_tools_ups_beeper_status"};
    // The values are still in the state, so leaving them out is the work of render(). The link
    // metric has to stay, since it tells a reader why the rest is gone.
    QTest::newRow("a lost link serves no stale value")
        << Change([](IntegrationState &s) {
               s.link = LinkState::Link::Lost;
               s.ups.linkUp = false;
           })
        << QByteArrayList{"kestrel_link_connected 0\n"}
        << QByteArrayList{"network_ups_tools_input_voltage", "network_ups_tools_ups_status"};
    // FSD joins OB and does not replace it. The measurements are left out although the state still
    // holds them.
    QTest::newRow("once the shutdown has begun only the status, with FSD")
        << Change([](IntegrationState &s) {
               s = onBatteryCounting();
               s.shutdown = ShutdownPhase::Begun;
           })
        << QByteArrayList{"network_ups_tools_ups_status{flag=\"FSD\"} 1\n",
                          "network_ups_tools_ups_status{flag=\"OB\"} 1\n"}
        << QByteArrayList{"network_ups_tools_input_voltage", "network_ups_tools_battery_charge"};
    // The state started on mains, yet OL must be 0 once the output is switched off.
    QTest::newRow("our switch-off sent")
        << Change([](IntegrationState &s) {
               s.shutdown = ShutdownPhase::PowerOffRequested;
               s.ups.outputOff = true;
           })
        << QByteArrayList{"network_ups_tools_ups_status{flag=\"OFF\"} 1\n",
                          "network_ups_tools_ups_status{flag=\"OL\"} 0\n"}
        << QByteArrayList();
}

void PrometheusMetricsTest::lines()
{
    QFETCH(Change, change);
    QFETCH(QByteArrayList, present);
    QFETCH(QByteArrayList, absent);
    IntegrationState state = onMains();
    change(state);
    // The buffer comes in filled to show that render() replaces its content: had it appended, the
    // text would not start with a HELP line.
    QByteArray text = "left over from the last scrape";
    PrometheusMetrics::render(state, text);
    QVERIFY(text.startsWith("# HELP "));
    for (const QByteArray &line : present)
        QVERIFY2(text.contains(line), (line + " missing in\n" + text).constData());
    for (const QByteArray &part : absent)
        QVERIFY2(!text.contains(part), (part + " served in\n" + text).constData());
}

void PrometheusMetricsTest::aModelCannotBreakTheFormat()
{
    IntegrationState state = onMains();
    // A quote, a backslash and a line break, the three characters the text format wants escaped in
    // a label value. Unescaped, the quote would end the label and the line break would end the
    // sample.
    state.ups.information.model = QStringLiteral("KS\"1000\\\nx");
    QByteArray text;
    PrometheusMetrics::render(state, text);
    QVERIFY2(text.contains(
                 "network_ups_tools_device_info{model=\"KS\\\"1000\\\\\\nx\",type=\"ups\"} 1\n"),
             text.constData());
}

QTEST_GUILESS_MAIN(PrometheusMetricsTest)
#include "test_PrometheusMetrics.moc"
