// A NUT server's variables and status words turned into the readings of the serial line's
// replies, with missing and unreadable variables; and the [Ups] section that chooses it.
#include "platform/PlatformFile.h"
#include "upslink/NumberText.h"
#include "upslink/NutSource.h"
#include "upslink/NutVariables.h"
#include "upslink/UpsSourceConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// "name=value|name=value".
NutVariables::Variables vars(const QString &text)
{
    // The text is split at "|" with empty parts skipped, so an empty string gives no variables at
    // all. Each pair is cut at its first "=": "ups.load=" is a variable that is present with an
    // empty value, and a further "=" would stay in the value.
    NutVariables::Variables v;
    for (const QString &pair : text.split(u'|', Qt::SkipEmptyParts))
        v.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    return v;
}

// The voltages and the temperature carry a trailing zero, as in 229.0 and 25.0, so the first
// measurements row also checks that the shown text drops it.
const QString kOnline = QStringLiteral(
    "input.voltage=230.5|output.voltage=229.0|ups.load=45|battery.charge=96|"
    "input.frequency=49.9|ups.temperature=25.0|ups.status=OL|ups.beeper.status=enabled");

} // namespace

// Qt Test runs the private slots in the order declared and pairs a test with the function of the
// same name plus "_data", calling it once for each row. Rename both together, or QFETCH finds no
// columns. upsSection() has no rows and runs once.
class TestNutVariables : public QObject
{
    Q_OBJECT
private slots:
    void measurements_data();
    void measurements();
    void statusWords_data();
    void statusWords();
    void information_data();
    void information();
    void monitorForms_data();
    void monitorForms();
    void upsSection();
};

// The six texts follow the order of the reading's values: input voltage, output voltage, load,
// battery charge, input frequency, temperature. A reading without a usable variable is expected as
// "-", not as 0.
void TestNutVariables::measurements_data()
{
    QTest::addColumn<QString>("variables");
    QTest::addColumn<QStringList>("texts"); // as the window shows them; "-" left out

    QTest::newRow("a UPS on mains")
        << kOnline
        << QStringList{QStringLiteral("230.5"), QStringLiteral("229"),  QStringLiteral("45"),
                       QStringLiteral("96"),    QStringLiteral("49.9"), QStringLiteral("25")};
    QTest::newRow("nothing served")
        << QString() << QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"),
                                    QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")};
    // 45.5 becomes 46 and 99.6 becomes 100, while voltages and the frequency keep their fraction,
    // as 230.5 and 49.9 do in the first row.
    QTest::newRow("a load with a fraction is a whole percent")
        << "ups.load=45.5|battery.charge=99.6"
        << QStringList{QStringLiteral("-"),   QStringLiteral("-"), QStringLiteral("46"),
                       QStringLiteral("100"), QStringLiteral("-"), QStringLiteral("-")};
    // Three kinds of unreadable value: words, nothing after the "=", and a decimal comma. "50,0"
    // must give no reading, neither 50 nor 500.
    QTest::newRow("not numbers are left out")
        << "input.voltage=n/a|ups.load=|input.frequency=50,0"
        << QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"),
                       QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")};
    // Without battery.charge the charge is worked out from the volts. 2.00 with no nominal is
    // taken as the voltage of one cell and gives 51, the figure that the serial reply test expects
    // for 2.00 as well.
    QTest::newRow("no charge: volts per cell by the decoder's rule")
        << "battery.voltage=2.00"
        << QStringList{QStringLiteral("-"),  QStringLiteral("-"), QStringLiteral("-"),
                       QStringLiteral("51"), QStringLiteral("-"), QStringLiteral("-")};
    // The nominal tells the number of cells at 2 V each: 12 / 2 = 6, then 13.50 / 6 = 2.25 V per
    // cell, which is 96 percent.
    QTest::newRow("no charge: a 12 V battery's volts, six cells")
        << "battery.voltage=13.50|battery.voltage.nominal=12"
        << QStringList{QStringLiteral("-"),  QStringLiteral("-"), QStringLiteral("-"),
                       QStringLiteral("96"), QStringLiteral("-"), QStringLiteral("-")};
    // 24 / 2 = 12 cells and 27.6 / 12 = 2.30 V per cell, which is past the full mark, so the
    // charge is held at 100.
    QTest::newRow("no charge: a 24 V pack over the full cell")
        << "battery.voltage=27.6|battery.voltage.nominal=24"
        << QStringList{QStringLiteral("-"),   QStringLiteral("-"), QStringLiteral("-"),
                       QStringLiteral("100"), QStringLiteral("-"), QStringLiteral("-")};
    // 13.50 is too high for one cell and no nominal says how many cells share it, so the charge
    // stays unknown. Clamping it like a cell voltage would show a full battery.
    QTest::newRow("no charge: a battery's volts without its nominal are no cell's")
        << "battery.voltage=13.50"
        << QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"),
                       QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")};
    // 2.25 V per cell would give 96, so the expected 40 proves that the voltage has no say once
    // battery.charge can be read.
    QTest::newRow("the server's charge wins over the voltage")
        << "battery.charge=40|battery.voltage=2.25"
        << QStringList{QStringLiteral("-"),  QStringLiteral("-"), QStringLiteral("-"),
                       QStringLiteral("40"), QStringLiteral("-"), QStringLiteral("-")};
    // A serial status reply with an output below 150 has its voltages doubled. Values from a
    // server must not be: 110.0 stays 110, and measurements() checks that reportsHalfVoltage is
    // false.
    QTest::newRow("a 110 V UPS is shown as it is")
        << "input.voltage=110.0|output.voltage=110.0"
        << QStringList{QStringLiteral("110"), QStringLiteral("110"), QStringLiteral("-"),
                       QStringLiteral("-"),   QStringLiteral("-"),   QStringLiteral("-")};
}

void TestNutVariables::measurements()
{
    QFETCH(QString, variables);
    QFETCH(QStringList, texts);
    const UpsReading r = NutVariables::status(vars(variables));
    // The kind is Status even for the row without variables, so a server that serves nothing still
    // yields a status reading.
    QCOMPARE(r.kind, UpsReading::Kind::Status);
    QStringList shown;
    // An empty optional becomes "-" and keeps its place, so the list comparison checks the number
    // and the order of the values as well as their texts.
    for (const auto &value : r.values)
        shown << (value ? NumberText::text(*value) : QStringLiteral("-"));
    QCOMPARE(shown, texts);
    QVERIFY(!r.reportsHalfVoltage);
}

void TestNutVariables::statusWords_data()
{
    QTest::addColumn<QString>("variables");
    // mains failed, battery low, bypass, UPS failed, standby, self-test, switched off
    QTest::addColumn<QString>("bits");
    // Three states are needed because ups.beeper.status may be missing: 1 is on, 0 is off, and -1
    // means the optional is empty.
    QTest::addColumn<int>("beeper"); // -1 unknown
    QTest::addColumn<bool>("forced");

    QTest::newRow("on line") << "ups.status=OL"
                             << "0000000" << -1 << false;
    // OB alone sets the mains bit; DISCHRG adds no bit of its own.
    QTest::newRow("on battery") << "ups.status=OB DISCHRG"
                                << "1000000" << -1 << false;
    QTest::newRow("battery low") << "ups.status=OB LB"
                                 << "1100000" << -1 << false;
    QTest::newRow("bypass") << "ups.status=OL BYPASS"
                            << "0010000" << -1 << false;
    QTest::newRow("an alarm is a UPS fault") << "ups.status=OL ALARM"
                                             << "0001000" << -1 << false;
    QTest::newRow("calibration is a self-test") << "ups.status=OL CAL"
                                                << "0000010" << -1 << false;
    // OFF sets the last bit, shutdownActive, yet forced stays false: an output that is switched
    // off is not a forced shutdown.
    QTest::newRow("output off") << "ups.status=OFF"
                                << "0000001" << -1 << false;
    // The reverse of the row above: FSD makes forcedShutdown() true but leaves shutdownActive at
    // 0, while OB and LB beside it still set their bits.
    QTest::newRow("forced shutdown") << "ups.status=FSD OB LB"
                                     << "1100000" << -1 << true;
    // OBX begins with OB and LBY with LB, so a plain substring search would report failed mains
    // and a low battery here.
    QTest::newRow("words match whole: OBX is none") << "ups.status=OBX LBY"
                                                    << "0000000" << -1 << false;
    // A missing ups.status must not read as failed mains: no bit is set unless a word asks for it.
    QTest::newRow("no status at all") << ""
                                      << "0000000" << -1 << false;
    QTest::newRow("beeper enabled") << "ups.beeper.status=enabled"
                                    << "0000000" << 1 << false;
    QTest::newRow("beeper muted") << "ups.beeper.status=muted"
                                  << "0000000" << 0 << false;
    // The standby bit comes from ups.type, so it is set here although ups.status is missing.
    QTest::newRow("a line-interactive UPS is a standby one") << "ups.type=line-interactive"
                                                             << "0000100" << -1 << false;
    QTest::newRow("an online UPS") << "ups.type=online"
                                   << "0000000" << -1 << false;
}

void TestNutVariables::statusWords()
{
    QFETCH(QString, variables);
    QFETCH(QString, bits);
    QFETCH(int, beeper);
    QFETCH(bool, forced);
    const UpsStatusBits b = NutVariables::status(vars(variables)).status;
    QString got;
    // This order must stay the one named above the "bits" column, since the digits are compared by
    // position.
    for (bool bit : {b.mainsFailed, b.batteryLow, b.bypass, b.upsFailed, b.standby, b.selfTest,
                     b.shutdownActive})
        got += bit ? u'1' : u'0';
    QCOMPARE(got, bits);
    QCOMPARE(b.beeperOn ? int(*b.beeperOn) : -1, beeper);
    QCOMPARE(NutVariables::forcedShutdown(vars(variables)), forced);
}

void TestNutVariables::information_data()
{
    QTest::addColumn<QString>("variables");
    // model, rated power, version, rated voltage, rated frequency, batteries, battery voltage
    QTest::addColumn<QStringList>("fields");

    // device.mfr is served too, but the expected model is "KS-1000" alone: the maker is used for
    // that field just when device.model is missing, as a later row shows.
    QTest::newRow("all there")
        << "device.mfr=KSIM WORKS|device.model=KS-1000|ups.firmware=V3.0|"
           "ups.realpower.nominal=900|input.voltage.nominal=220|input.frequency.nominal=50|"
           "battery.packs=2|battery.voltage.nominal=24"
        << QStringList{QStringLiteral("KS-1000"), QStringLiteral("900"), QStringLiteral("V3.0"),
                       QStringLiteral("220"),     QStringLiteral("50"),  QStringLiteral("2"),
                       QStringLiteral("24")};
    QTest::newRow("missing variables are empty fields")
        << "device.model=KS-1000"
        << QStringList{QStringLiteral("KS-1000"), QStringLiteral(""), QStringLiteral(""),
                       QStringLiteral(""),        QStringLiteral(""), QStringLiteral(""),
                       QStringLiteral("")};
    QTest::newRow("a maker without a model")
        << "device.mfr=KSIM"
        << QStringList{QStringLiteral("KSIM"), QStringLiteral(""), QStringLiteral(""),
                       QStringLiteral(""),     QStringLiteral(""), QStringLiteral(""),
                       QStringLiteral("")};
    QTest::newRow("the output's nominals when the input has none")
        << "output.voltage.nominal=230|output.frequency.nominal=60"
        << QStringList{QStringLiteral(""),    QStringLiteral(""),   QStringLiteral(""),
                       QStringLiteral("230"), QStringLiteral("60"), QStringLiteral(""),
                       QStringLiteral("")};
}

void TestNutVariables::information()
{
    QFETCH(QString, variables);
    QFETCH(QStringList, fields);
    const UpsReading r = NutVariables::information(vars(variables));
    QCOMPARE(r.kind, UpsReading::Kind::Information);
    const UpsInformation &i = r.information;
    // The extra parentheses are needed: the preprocessor would otherwise take the commas inside
    // the braces as separators between QCOMPARE's arguments.
    QCOMPARE((QStringList{i.model, i.ratedPower, i.version, i.ratedVoltage, i.ratedFrequency,
                          i.batteryCount, i.batteryVoltage}),
             fields);
}

void TestNutVariables::monitorForms_data()
{
    QTest::addColumn<QString>("monitor");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("address");

    // The port is optional in the text, and monitorAddress() still writes it out, with 3493 filled
    // in.
    QTest::newRow("name and host") << "myups@nas.local" << true << "myups@nas.local:3493";
    QTest::newRow("with a port") << "myups@nas.local:3494" << true << "myups@nas.local:3494";
    QTest::newRow("IPv4") << "ups1@192.168.1.5:3493" << true << "ups1@192.168.1.5:3493";
    // The brackets tell the colons of the address from the one before the port, and they are kept
    // in the result. The last row drops them and is refused.
    QTest::newRow("IPv6 in brackets") << "ups@[::1]:4000" << true << "ups@[::1]:4000";
    QTest::newRow("no host") << "myups" << false << "";
    QTest::newRow("no name") << "@nas.local" << false << "";
    QTest::newRow("port 0") << "ups@host:0" << false << "";
    // 70000 is above 65535; cut down to 16 bits it would pass as port 4464, so the range has to be
    // checked before the number is stored.
    QTest::newRow("port too big") << "ups@host:70000" << false << "";
    QTest::newRow("a blank inside") << "my ups@host" << false << "";
    QTest::newRow("IPv6 without brackets") << "ups@::1" << false << "";
}

void TestNutVariables::monitorForms()
{
    QFETCH(QString, monitor);
    QFETCH(bool, valid);
    QFETCH(QString, address);
    UpsSourceConfig c;
    QCOMPARE(UpsSourceConfig::parseMonitor(monitor, &c), valid);
    // After a refusal the contents of c are not checked, which is why the invalid rows leave the
    // address empty.
    if (valid)
        QCOMPARE(c.monitorAddress(), address);
}

void TestNutVariables::upsSection()
{
    QTemporaryDir folder;
    const QString ini = folder.filePath(QStringLiteral("platform.ini"));
    // WriteOnly truncates, so each call replaces the whole file and no key of an earlier step
    // survives. The file is closed when f goes out of scope, before PlatformFile::find() looks for
    // it.
    const auto write = [&ini](const QByteArray &text) {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };

    // No file, no section, an empty Monitor: the serial line.
    QVERIFY(!UpsSourceConfig::from(PlatformFile::find(folder.path())).followsNut());
    write("[Ports]\r\nCOM1=/dev/null\r\n[Ups]\r\nMonitor=\r\n");
    QVERIFY(!UpsSourceConfig::from(PlatformFile::find(folder.path())).followsNut());

    write("[Ups]\r\nMonitor= myups@nas.local \r\nUser=kestrel\r\nPassword=pa ss\r\n"
          "CertVerify=1\r\nCertPath=certs/ca.pem\r\n");
    // Blanks around the Monitor value are dropped, but the one inside the password is kept. The
    // relative CertPath is resolved against the folder of the ini file, not the working directory.
    UpsSourceConfig c = UpsSourceConfig::from(PlatformFile::find(folder.path()));
    QVERIFY(c.followsNut());
    QCOMPARE(c.monitorName(), QStringLiteral("myups@nas.local"));
    QCOMPARE(c.port, quint16(3493));
    QCOMPARE(c.user, QStringLiteral("kestrel"));
    QCOMPARE(c.password, QStringLiteral("pa ss"));
    QVERIFY(c.certVerify);
    QCOMPARE(c.certPath, folder.filePath(QStringLiteral("certs/ca.pem")));
    QVERIFY(c.problems.isEmpty());

    // A Monitor that cannot be read is the serial line, and says why.
    write("[Ups]\r\nMonitor=nas.local\r\n");
    c = UpsSourceConfig::from(PlatformFile::find(folder.path()));
    QVERIFY(!c.followsNut());
    QCOMPARE(c.problems.size(), 1);
    // The message has to quote the rejected value, so that the user can find it in the file.
    QVERIFY(c.problems[0].contains(QLatin1String("nas.local")));

    // No user and a CertVerify that is neither 0 nor 1 still follow the server, with warnings.
    write("[Ups]\r\nMonitor=ups@host\r\nCertVerify=yes\r\n");
    c = UpsSourceConfig::from(PlatformFile::find(folder.path()));
    QVERIFY(c.followsNut());
    // "yes" is not taken as 1: the check stays off, and this is one of the two problems counted
    // below. The missing user is the other.
    QVERIFY(!c.certVerify);
    QCOMPARE(c.problems.size(), 2);
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestNutVariables)
#include "test_NutVariables.moc"
