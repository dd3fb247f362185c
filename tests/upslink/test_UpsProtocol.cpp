/*
 * Checks the text side of the UPS serial protocol in both directions: number fields read from
 * replies, numbers turned to text, and commands turned to the bytes on the line. The readers give
 * an optional, so a malformed field comes back as no value rather than as zero. Commands go
 * through a SerialCommandSink onto a FakeSerialLine, which records the writes, so no port is
 * needed. Most checks are tables, with a row for each accepted or refused form.
 */
#include "upslink/NumberText.h"
#include "upslink/SerialCommandSink.h"
#include "upslink/UpsProtocol.h"

#include "support/FakeSerialLine.h"

#include <QtTest>

#include <cmath>

class TestUpsProtocol : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once for each row,
    // so the two have to be renamed together.
    void readSingle_data();
    void readSingle();
    void readInt16_data();
    void readInt16();
    void text_data();
    void text();
    void commandBytes_data();
    void commandBytes();
    void nothingIsSentWhileThePortIsClosed();
};

void TestUpsProtocol::readSingle_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<float>("value");

    QTest::newRow("voltage") << "220.5" << true << 220.5f;
    QTest::newRow("leading zeros") << "045" << true << 45.0f;
    QTest::newRow("blanks around") << " 2.25 " << true << 2.25f;
    QTest::newRow("sign") << "-5.0" << true << -5.0f;
    QTest::newRow("plus sign") << "+5" << true << 5.0f;
    QTest::newRow("no whole part") << ".5" << true << 0.5f;
    QTest::newRow("no fraction") << "5." << true << 5.0f;
    QTest::newRow("nearest single, not a double rounded twice") << "49.9" << true << 49.9f;
    QTest::newRow("empty") << "" << false << 0.0f;
    QTest::newRow("blanks only") << "    " << false << 0.0f;
    QTest::newRow("at fill") << "@@@@@" << false << 0.0f;
    QTest::newRow("NAK") << "NAK" << false << 0.0f;
    // Blanks are dropped at the ends only. Joining the parts here would turn a damaged field into
    // a believable 25.
    QTest::newRow("blank inside") << "2 5" << false << 0.0f;
    QTest::newRow("comma decimal") << "2,25" << false << 0.0f;
    // Exponents, "inf", "nan" and hex are forms that common number parsers take, so the reader has
    // to check the characters itself: optional sign, digits, at most one point.
    QTest::newRow("exponent") << "1e3" << false << 0.0f;
    QTest::newRow("infinity") << "inf" << false << 0.0f;
    QTest::newRow("not a number") << "nan" << false << 0.0f;
    QTest::newRow("hex") << "0x1A" << false << 0.0f;
    QTest::newRow("letter O for zero") << "5O.0" << false << 0.0f;
    QTest::newRow("two points") << "1.2.3" << false << 0.0f;
    QTest::newRow("sign alone") << "-" << false << 0.0f;
    QTest::newRow("point alone") << "." << false << 0.0f;
    // A carriage return does not count as a blank, so the line end has to be cut off before a
    // field gets here.
    QTest::newRow("carriage return") << "25.0\r" << false << 0.0f;
}

void TestUpsProtocol::readSingle()
{
    QFETCH(QString, field);
    QFETCH(bool, isNumber);
    QFETCH(float, value);

    // A German default locale writes the decimal point as a comma. Under it "220.5" must still
    // read as 220.5 and "2,25" must still be refused.
    QLocale::setDefault(QLocale(QLocale::German));
    const auto read = NumberText::readSingle(field);
    // Restored before the first QCOMPARE, because a failing QCOMPARE returns at once and would
    // leave the German locale to the rows after it.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(read.has_value(), isNumber);
    if (isNumber)
        QCOMPARE(*read, value);
}

void TestUpsProtocol::readInt16_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<int>("value");

    QTest::newRow("load") << "045" << true << 45;
    // Ties go to the even neighbour, so 4.5 gives 4 and 5.5 gives 6; plain rounding half up would
    // give 5 and 6.
    QTest::newRow("fraction half down to even") << "4.5" << true << 4;
    QTest::newRow("fraction half up to even") << "5.5" << true << 6;
    QTest::newRow("largest") << "32767" << true << 32767;
    QTest::newRow("smallest") << "-32768" << true << -32768;
    // One past the largest value is refused, neither clamped to 32767 nor wrapped round to -32768.
    QTest::newRow("beyond 16 bits") << "32768" << false << 0;
    QTest::newRow("far beyond") << "99999999" << false << 0;
    QTest::newRow("NAK") << "NAK" << false << 0;
}

void TestUpsProtocol::readInt16()
{
    QFETCH(QString, field);
    QFETCH(bool, isNumber);
    QFETCH(int, value);

    const auto read = NumberText::readInt16(field);
    QCOMPARE(read.has_value(), isNumber);
    if (isNumber)
        QCOMPARE(int(*read), value);
}

void TestUpsProtocol::text_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("shown");

    QTest::newRow("whole") << 220.0f << "220";
    QTest::newRow("half") << 219.5f << "219.5";
    // The nearest float to 49.9 is slightly off, so the text must be the shortest one that names
    // the value, without the stray digits of a conversion to double.
    QTest::newRow("not exact in binary") << 49.9f << "49.9";
    QTest::newRow("doubled 110.5") << 110.5f * 2 << "221";
    QTest::newRow("seven digits") << 1234.567f << "1234.567";
    // The sign of a zero is dropped, so a reading never shows as "-0".
    QTest::newRow("negative zero") << -0.0f << "0";
    QTest::newRow("large stays plain") << 100000.0f << "100000";
    QTest::newRow("small stays plain") << 0.0001f << "0.0001";
}

void TestUpsProtocol::text()
{
    QFETCH(float, value);
    QFETCH(QString, shown);
    QCOMPARE(NumberText::text(value), shown);
}

void TestUpsProtocol::commandBytes_data()
{
    using Kind = UpsCommand::Kind;
    QTest::addColumn<UpsCommand>("command");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("status query") << UpsCommand::of(Kind::StatusQuery) << QByteArray("Q1\r");
    QTest::newRow("information query")
        << UpsCommand::of(Kind::InformationQuery) << QByteArray("MD\r");
    QTest::newRow("quick test") << UpsCommand::of(Kind::QuickTest) << QByteArray("T\r");
    QTest::newRow("deep test") << UpsCommand::of(Kind::DeepTest) << QByteArray("TL\r");
    QTest::newRow("cancel test") << UpsCommand::of(Kind::CancelTest) << QByteArray("CT\r");
    QTest::newRow("beeper") << UpsCommand::of(Kind::BeeperToggle) << QByteArray("Q\r");
    QTest::newRow("cancel switch-off")
        << UpsCommand::of(Kind::CancelSwitchOff) << QByteArray("C\r");
    // The delay setting 0 is half a minute; minutes take at least two digits.
    QTest::newRow("switch off in half a minute") << UpsCommand::switchOff(0) << QByteArray("S.5\r");
    QTest::newRow("switch off in a minute") << UpsCommand::switchOff(1) << QByteArray("S01\r");
    QTest::newRow("switch off in nine minutes") << UpsCommand::switchOff(9) << QByteArray("S09\r");
    QTest::newRow("switch off in ten minutes") << UpsCommand::switchOff(10) << QByteArray("S10\r");
    // The second argument is the return delay in minutes, always written as four digits after R: 1
    // becomes R0001, and 9999 is the most that fits.
    QTest::newRow("half a minute, back a minute after mains")
        << UpsCommand::switchOff(0, 1) << QByteArray("S.5R0001\r");
    QTest::newRow("four minutes, back after the longest return")
        << UpsCommand::switchOff(4, 9999) << QByteArray("S04R9999\r");
}

void TestUpsProtocol::commandBytes()
{
    QFETCH(UpsCommand, command);
    QFETCH(QByteArray, bytes);

    FakeSerialLine line;
    SerialCommandSink sink(line);
    QVERIFY(sink.send(command));
    // Comparing the whole list also proves that a command goes out in one single write, with its
    // carriage return included.
    QCOMPARE(line.writes, QList<QByteArray>{bytes});
    // The switch-off flag and the shutdown check print the same text.
    QCOMPARE(UpsProtocol::commandText(command).toLatin1() + '\r', bytes);
}

void TestUpsProtocol::nothingIsSentWhileThePortIsClosed()
{
    using Kind = UpsCommand::Kind;
    FakeSerialLine line;
    line.open = false;
    SerialCommandSink sink(line);
    // Commands without a delay share this loop; the switch-off has its own factory and is tried
    // below.
    for (Kind command : {Kind::QuickTest, Kind::DeepTest, Kind::CancelTest, Kind::BeeperToggle,
                         Kind::StatusQuery, Kind::InformationQuery})
        QVERIFY(!sink.send(UpsCommand::of(command)));
    QVERIFY(!sink.send(UpsCommand::switchOff(0)));
    // Not even tried: a closed port is never written to.
    QCOMPARE(line.outputCalls, 0);
}

// The GUI-less main needs no display. The .moc include has to follow because the Q_OBJECT class is
// defined in this .cpp.
QTEST_GUILESS_MAIN(TestUpsProtocol)
#include "test_UpsProtocol.moc"
