// The state as JSON: the README's example is what the program writes for the state it
// describes, and each value keeps its meaning at the edges (unknown, stale, float digits).
#include "ExampleState.h"
#include "integrations/StatusJson.h"
#include "support/ReadmeText.h"

#include <QJsonDocument>
#include <QTest>

#include <functional>

namespace {

// Follows the keys of a path such as reading/temperature. A step that does not exist ends in
// Undefined, which is not equal to Null, so a mistyped path cannot pass in a row that expects
// null.
QJsonValue at(const QJsonObject &object, const QString &path)
{
    QJsonValue v = object;
    for (const QString &key : path.split(u'/'))
        v = v.toObject().value(key);
    return v;
}

using Change = std::function<void(IntegrationState &)>;

} // namespace

// Needed to carry the function in a test data column; it specializes a Qt template and so stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Change)

class StatusJsonTest : public QObject
{
    Q_OBJECT
private slots:
    void theReadmeExampleIsWhatIsWritten();
    void eachValueAtItsEdges_data();
    void eachValueAtItsEdges();
};

void StatusJsonTest::theReadmeExampleIsWhatIsWritten()
{
    // The block is found by this sentence, so rewording it in the README means changing it here
    // too.
    const QByteArray block = readmeBlockAfter("`/api/v1/status` answers, for example:");
    QJsonParseError error{};
    const QJsonDocument documented = QJsonDocument::fromJson(block, &error);
    // A block that is missing or is not valid JSON stops the test here, with the parser's message,
    // before two objects are compared.
    QVERIFY2(documented.isObject(), qPrintable(error.errorString()));
    // keys() returns sorted names, so the order of the fields in the README does not matter. The
    // example has to describe the same state that onBatteryCounting() builds.
    const QJsonObject written = StatusJson::object(onBatteryCounting());
    // Each key on its own, so that a renamed or missing field is named.
    QCOMPARE(written.keys(), documented.object().keys());
    // Top-level keys are compared one by one; a nested object such as reading is compared as a
    // whole.
    for (const QString &key : written.keys())
        QCOMPARE(written.value(key), documented.object().value(key));
}

void StatusJsonTest::eachValueAtItsEdges_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("expected");
    // Stands for a field that is present but has no value, which is different from a field left
    // out.
    const QJsonValue null(QJsonValue::Null);

    // 49.9f widened to a double is about 49.9000015, which is not equal to 49.9. The writer has to
    // go through the shortest decimal form of the float.
    QTest::newRow("a float keeps its shortest digits")
        << Change([](IntegrationState &s) { s.ups.values[UpsReading::InputFrequency] = 49.9f; })
        << QStringLiteral("reading/input_frequency") << QJsonValue(49.9);
    QTest::newRow("a measurement never read is null")
        << Change([](IntegrationState &s) { s.ups.values[UpsReading::Temperature].reset(); })
        << QStringLiteral("reading/temperature") << null;
    // With the row above this draws the line between zero and unknown: a test for a value greater
    // than 0 would wrongly turn a failed mains into null.
    QTest::newRow("0 V is a reading, not an unknown")
        << Change([](IntegrationState &s) { s.ups.values[UpsReading::InputVoltage] = 0.0f; })
        << QStringLiteral("reading/input_voltage") << QJsonValue(0);
    QTest::newRow("no countdown: no time left")
        << Change([](IntegrationState &s) { s.ups.countdownSeconds.reset(); })
        << QStringLiteral("time_left") << null;
    // The count is optional, and 0 is a value of it. Treating it as false would report no time
    // left to count in the last second.
    QTest::newRow("the last second of a count")
        << Change([](IntegrationState &s) { s.ups.countdownSeconds = 0; })
        << QStringLiteral("time_left") << QJsonValue(0);
    // The reading is not cleared, so a consumer has to look at fresh before it uses the values.
    QTest::newRow("a lost link keeps its values but not as fresh")
        << Change([](IntegrationState &s) {
               s.link = LinkState::Link::Lost;
               s.ups.linkUp = false;
           })
        << QStringLiteral("fresh") << QJsonValue(false);
    // linkUp is left alone here, so the name has to come from the link field.
    QTest::newRow("a lost link is named")
        << Change([](IntegrationState &s) { s.link = LinkState::Link::Lost; })
        << QStringLiteral("link") << QJsonValue(QStringLiteral("lost"));
    QTest::newRow("searching before the first reply")
        << Change([](IntegrationState &s) { s.link = LinkState::Link::Searching; })
        << QStringLiteral("link") << QJsonValue(QStringLiteral("searching"));
    QTest::newRow("a followed NUT server is the source") << Change([](IntegrationState &s) {
        s.source = {LinkSource::Kind::NutServer, 0, QStringLiteral("myups@nas.local")};
    }) << QStringLiteral("source") << QJsonValue(QStringLiteral("myups@nas.local"));
    // The state still carries the number 2 of the port, but a port that is not in use must not be
    // given as the source.
    QTest::newRow("a port that did not open is no source") << Change([](IntegrationState &s) {
        s.source = {LinkSource::Kind::PortNotUsable, 2, QString()};
    }) << QStringLiteral("source") << null;
    QTest::newRow("a UPS that does not say its beeper")
        << Change([](IntegrationState &s) { s.ups.beeperOn.reset(); })
        << QStringLiteral("ups_state/beeper_on") << null;
    // The rated values are held as text. Text that is no number gives null, since a plain
    // conversion would yield a believable 0.
    QTest::newRow("a rated value that is not a number")
        << Change([](IntegrationState &s) { s.ups.information.ratedPower = QStringLiteral("--"); })
        << QStringLiteral("information/rated_power") << null;
    // The text 13.6 must come out as a JSON number, not as a string.
    QTest::newRow("a rated value with decimals") << Change([](IntegrationState &s) {
        s.ups.information.batteryVoltage = QStringLiteral("13.6");
    }) << QStringLiteral("information/battery_voltage")
                                                 << QJsonValue(13.6);
    QTest::newRow("a model not told is null")
        << Change([](IntegrationState &s) { s.ups.information.model.clear(); })
        << QStringLiteral("information/model") << null;
    QTest::newRow("the power-off asked for")
        << Change([](IntegrationState &s) { s.shutdown = ShutdownPhase::PowerOffRequested; })
        << QStringLiteral("shutdown") << QJsonValue(QStringLiteral("power_off_requested"));
    QTest::newRow("a refused power-off")
        << Change([](IntegrationState &s) { s.shutdown = ShutdownPhase::Refused; })
        << QStringLiteral("shutdown") << QJsonValue(QStringLiteral("refused"));
    QTest::newRow("our switch-off sent")
        << Change([](IntegrationState &s) { s.ups.outputOff = true; })
        << QStringLiteral("ups_state/output_off") << QJsonValue(true);
}

void StatusJsonTest::eachValueAtItsEdges()
{
    QFETCH(Change, change);
    QFETCH(QString, path);
    QFETCH(QJsonValue, expected);
    // This state has a countdown running, so the row that resets it really takes something away.
    IntegrationState state = onBatteryCounting();
    change(state);
    const QJsonObject object = StatusJson::object(state);
    QCOMPARE(at(object, path), expected);
    // What a consumer parses is what it is given.
    const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(object).toJson()).object();
    // Checked a second time after writing and parsing, because a value can be right in memory and
    // still change or drop out as text.
    QCOMPARE(at(reread, path), expected);
}

QTEST_GUILESS_MAIN(StatusJsonTest)
#include "test_StatusJson.moc"
