// The service's settings as the desktops receive them: a round trip, and what a damaged or
// foreign answer gives (nothing, rather than a setting made up).
#include "config/ServedSettings.h"

#include <QTest>

#include <optional>

namespace {

// The items that the tests expect to be changed or hidden have telling values: DialOptions 100,
// Language 1 and a phone number with blanks around it. LowBattLifeMin is -3 so that a sign has to
// survive the trip.
ServedSettings example()
{
    SettingsRecord record;
    record.items = {0, 10, 0, -3, 0, 2, 30, 10, 4, 100, 1};
    record.PhoneNumber = QStringLiteral(" 6601234 ");
    return ServedSettings::of(record, QStringLiteral("/srv/ups/Kestrel.ini"),
                              QStringLiteral("/etc/kestrel-monitor/platform.ini"));
}

} // namespace

class ServedSettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void aRoundTripKeepsAllButTheSecrets();
    void aFollowingDesktopRunsOnTheServiceNumbers();
    void aDamagedAnswerGivesNothing_data();
    void aDamagedAnswerGivesNothing();
};

void ServedSettingsTest::aRoundTripKeepsAllButTheSecrets()
{
    const ServedSettings served = example();
    // of() drops the number itself and keeps only the flag that one is set.
    QCOMPARE(served.record.PhoneNumber, QString());
    QVERIFY(served.phoneNumberSet);
    QCOMPARE(served.record[SettingsRecord::Language], 0); // each user's own
    QCOMPARE(served.record[SettingsRecord::LowBattLifeMin], -3);
    QCOMPARE(ServedSettings::fromVariables(served.variables()), std::optional(served));
    // In another order, and with a name this side does not know.
    ServedSettings::Variables shuffled = served.variables();
    std::reverse(shuffled.begin(), shuffled.end());
    shuffled.append({QStringLiteral("later.setting"), QStringLiteral("x")});
    QCOMPARE(ServedSettings::fromVariables(shuffled), std::optional(served));

    // Two blanks count as no number, while the blanks around the digits in example() did not
    // matter.
    SettingsRecord noPhone = served.record;
    noPhone.PhoneNumber = QStringLiteral("  ");
    QVERIFY(!ServedSettings::of(noPhone, {}, {}).phoneNumberSet);
}

void ServedSettingsTest::aFollowingDesktopRunsOnTheServiceNumbers()
{
    SettingsRecord own;
    own.items = {3, 20, 0, 5, 0, 1, 10, 2, 2, 111, 1};
    own.PhoneNumber = QStringLiteral("110");
    // The two records differ in most items so that the source of each shows: BattLifeMin must be
    // the service's 10, not the desktop's 20, and DialOptions 0 is neither the 100 of one nor the
    // 111 of the other.
    const SettingsRecord run = example().followedBy(own);
    SettingsRecord expected = example().record;
    expected[SettingsRecord::DialOptions] = 0;    // the service dials, not each desktop too
    expected[SettingsRecord::Language] = 1;       // the user's own
    expected.PhoneNumber = QStringLiteral("110"); // kept, never dialled
    QCOMPARE(run, expected);
}

void ServedSettingsTest::aDamagedAnswerGivesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value"); // a null value: the name is left out

    QTest::newRow("a number missing") << "battery.life.min" << QString();
    QTest::newRow("not a number") << "ups.off.delay"
                                  << "ten";
    // 32767 and -32768 are the limits of int16_t; this row and the next lie one beyond.
    QTest::newRow("beyond 16 bits") << "warning.period.sec"
                                    << "32768";
    QTest::newRow("below 16 bits") << "battery.life.sec"
                                   << "-32769";
    QTest::newRow("phone neither 0 nor 1") << "phone.set"
                                           << "6601234";
    QTest::newRow("no settings file") << "file.settings" << QString();
    QTest::newRow("no platform file") << "file.platform" << QString();
}

void ServedSettingsTest::aDamagedAnswerGivesNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    ServedSettings::Variables damaged;
    // Copies a good list with one entry replaced or left out. A row whose name matched nothing
    // would leave the list whole, and the test would then fail, since a whole list reads back.
    for (const auto &[n, v] : example().variables()) {
        if (n != name)
            damaged.append({n, v});
        else if (!value.isNull())
            damaged.append({n, value});
    }
    QCOMPARE(ServedSettings::fromVariables(damaged), std::nullopt);
}

QTEST_GUILESS_MAIN(ServedSettingsTest)
#include "test_servedsettings.moc"
