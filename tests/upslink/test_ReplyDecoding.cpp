/*
 * Feeds raw bytes to the serial link and checks what the window would show for them. LinkFixture
 * holds the link and records its results: value texts, needles, warning labels, and the status
 * digits collected in powerSteps. Bytes given to receive() gather in a buffer until they form a
 * status reply or an information reply; a decoded reply empties the buffer, and unrecognised text
 * stays in it. The data-driven tests cover the decoding and the recognition, and the others cover
 * replies in pieces, floods of junk and foreign event kinds.
 */
#include "support/LinkFixture.h"

#include "common/Colours.h"
#include "common/StringTable.h"
#include "upslink/NumberText.h"

#include "mainmodel/MainControlNames.h"
#include <QtTest>

namespace C = MainControl;

using IntList = QList<int>;

// Each test call builds its own LinkFixture, so no text, needle or buffered byte passes from one
// row to the next. Where an earlier reply matters, as in fieldThatIsNotANumber(), the test sends
// it itself.
class TestReplyDecoding : public QObject
{
    Q_OBJECT

private slots:
    void statusReply_data();
    void statusReply();
    void fieldThatIsNotANumber_data();
    void fieldThatIsNotANumber();
    void informationReply_data();
    void informationReply();
    void recognition_data();
    void recognition();
    void replyInPiecesIsDecodedOnce();
    void floodBetweenPollsStaysBounded();
    void otherEventKindsAreIgnored();
};

// Mind the two orders: makeStatusReply() takes input, output, load, frequency, cell voltage and
// temperature, while texts and needles list the charge fourth and the frequency fifth. Needles are
// whole numbers held within their meter, here 200 to 250 for the voltages, at most 125 for the
// load, 30 to 80 for the frequency and 0 to 75 for the temperature. The texts are not clamped.
void TestReplyDecoding::statusReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<IntList>("needles");
    QTest::addColumn<bool>("overload");

    QTest::newRow("example") << fixtureBytes("reply-example-status.bin")
                             << QStringList{QStringLiteral("220"), QStringLiteral("219.5"),
                                            QStringLiteral("45"),  QStringLiteral("96"),
                                            QStringLiteral("50"),  QStringLiteral("25")}
                             << IntList{220, 220, 45, 96, 50, 25} << false;
    // The input's text and needle both use the doubled value, 2 x 110.5 = 221. The output's text
    // is doubled to 220, but its needle follows the 110 as received and stops at the lower end,
    // 200.
    QTest::newRow("110 V model doubles both texts")
        << makeStatusReply("110.5", "110.0", "045", "50.0", "2.25", "25.0")
        << QStringList{QStringLiteral("221"), QStringLiteral("220"), QStringLiteral("45"),
                       QStringLiteral("96"),  QStringLiteral("50"),  QStringLiteral("25")}
        << IntList{221, 200, 45, 96, 50, 25} << false;
    // The output voltage alone tells a 110 V model: below 150 both texts are doubled.
    QTest::newRow("output 149.9 is a 110 V model")
        << makeStatusReply("120.0", "149.9", "045", "50.0", "2.25", "25.0")
        << QStringList{QStringLiteral("240"), QStringLiteral("299.8"), QStringLiteral("45"),
                       QStringLiteral("96"),  QStringLiteral("50"),    QStringLiteral("25")}
        << IntList{240, 200, 45, 96, 50, 25} << false;
    // 150.0 is the first output that is not doubled, so the input text stays 120 as well. Both
    // needles rest at 200, the lower end of the meter.
    QTest::newRow("output 150.0 is not")
        << makeStatusReply("120.0", "150.0", "045", "50.0", "2.25", "25.0")
        << QStringList{QStringLiteral("120"), QStringLiteral("150"), QStringLiteral("45"),
                       QStringLiteral("96"),  QStringLiteral("50"),  QStringLiteral("25")}
        << IntList{200, 200, 45, 96, 50, 25} << false;
    // A half goes to the even neighbour: 220.5 to 220, 221.5 to 222, 50.5 to 50 and 24.5 to 24.
    // Ordinary rounding up would give 221, 222, 51 and 25. The texts keep the half.
    QTest::newRow("halves round to even")
        << makeStatusReply("220.5", "221.5", "045", "50.5", "2.25", "24.5")
        << QStringList{QStringLiteral("220.5"), QStringLiteral("221.5"), QStringLiteral("45"),
                       QStringLiteral("96"),    QStringLiteral("50.5"),  QStringLiteral("24.5")}
        << IntList{220, 222, 45, 96, 50, 24} << false;
    // One value on each side of the meter: 260 stops at 250 and 190 at 200, while both texts stay
    // as received.
    QTest::newRow("voltages beyond the meters")
        << makeStatusReply("260.0", "190.0", "045", "50.0", "2.25", "25.0")
        << QStringList{QStringLiteral("260"), QStringLiteral("190"), QStringLiteral("45"),
                       QStringLiteral("96"),  QStringLiteral("50"),  QStringLiteral("25")}
        << IntList{250, 200, 45, 96, 50, 25} << false;
    // 99 is the last load without the warning; the next row shows that 100 itself already counts
    // as an overload.
    QTest::newRow("load 99") << makeStatusReply("220.0", "220.0", "099", "50.0", "2.25", "25.0")
                             << QStringList{QStringLiteral("220"), QStringLiteral("220"),
                                            QStringLiteral("99"),  QStringLiteral("96"),
                                            QStringLiteral("50"),  QStringLiteral("25")}
                             << IntList{220, 220, 99, 96, 50, 25} << false;
    QTest::newRow("load 100 overloads")
        << makeStatusReply("220.0", "220.0", "100", "50.0", "2.25", "25.0")
        << QStringList{QStringLiteral("220"), QStringLiteral("220"), QStringLiteral("100"),
                       QStringLiteral("96"),  QStringLiteral("50"),  QStringLiteral("25")}
        << IntList{220, 220, 100, 96, 50, 25} << true;
    // The warning starts at 100, but the needle still follows the load above that: 110 is shown as
    // 110 and is not yet clamped.
    QTest::newRow("load 110") << makeStatusReply("220.0", "220.0", "110", "50.0", "2.25", "25.0")
                              << QStringList{QStringLiteral("220"), QStringLiteral("220"),
                                             QStringLiteral("110"), QStringLiteral("96"),
                                             QStringLiteral("50"),  QStringLiteral("25")}
                              << IntList{220, 220, 110, 96, 50, 25} << true;
    // Text and needle part here: the text tells the real 130 while the needle stops at 125.
    QTest::newRow("load 130 clamps the needle")
        << makeStatusReply("220.0", "220.0", "130", "50.0", "2.25", "25.0")
        << QStringList{QStringLiteral("220"), QStringLiteral("220"), QStringLiteral("130"),
                       QStringLiteral("96"),  QStringLiteral("50"),  QStringLiteral("25")}
        << IntList{220, 220, 125, 96, 50, 25} << true;
    // Above the full mark the charge is held at 100, in the text as well as at the needle.
    QTest::newRow("cell 2.30 is full")
        << makeStatusReply("220.0", "220.0", "045", "50.0", "2.30", "25.0")
        << QStringList{QStringLiteral("220"), QStringLiteral("220"), QStringLiteral("45"),
                       QStringLiteral("100"), QStringLiteral("50"),  QStringLiteral("25")}
        << IntList{220, 220, 45, 100, 50, 25} << false;
    // Below the empty mark the charge is held at 0; it must not turn negative.
    QTest::newRow("cell 1.70 is empty")
        << makeStatusReply("220.0", "220.0", "045", "50.0", "1.70", "25.0")
        << QStringList{QStringLiteral("220"), QStringLiteral("220"), QStringLiteral("45"),
                       QStringLiteral("0"),   QStringLiteral("50"),  QStringLiteral("25")}
        << IntList{220, 220, 45, 0, 50, 25} << false;
    // 50.9 is rounded to 51, not cut to 50. A straight line from 50.9 at 2.00 V to 100 at 2.27 V
    // passes 96.4 at 2.25 V, which agrees with the 96 in the other rows.
    QTest::newRow("cell 2.00 rounds 50.9")
        << makeStatusReply("220.0", "220.0", "045", "50.0", "2.00", "25.0")
        << QStringList{QStringLiteral("220"), QStringLiteral("220"), QStringLiteral("45"),
                       QStringLiteral("51"),  QStringLiteral("50"),  QStringLiteral("25")}
        << IntList{220, 220, 45, 51, 50, 25} << false;
    QTest::newRow("cell at both limits")
        << makeStatusReply("220.0", "220.0", "045", "50.0", "2.27", "25.0")
        << QStringList{QStringLiteral("220"), QStringLiteral("220"), QStringLiteral("45"),
                       QStringLiteral("100"), QStringLiteral("50"),  QStringLiteral("25")}
        << IntList{220, 220, 45, 100, 50, 25} << false;
    // Zero is a valid number: both texts show 0 instead of keeping an old value, and the needles
    // rest at their lower ends, 200 and 30. The output of 220 keeps the voltages from being
    // doubled.
    QTest::newRow("no mains frequency")
        << makeStatusReply("000.0", "220.0", "045", "00.0", "2.25", "25.0")
        << QStringList{QStringLiteral("0"),  QStringLiteral("220"), QStringLiteral("45"),
                       QStringLiteral("96"), QStringLiteral("0"),   QStringLiteral("25")}
        << IntList{200, 220, 45, 96, 30, 25} << false;
    QTest::newRow("hot UPS") << makeStatusReply("220.0", "220.0", "045", "50.0", "2.25", "80.0")
                             << QStringList{QStringLiteral("220"), QStringLiteral("220"),
                                            QStringLiteral("45"),  QStringLiteral("96"),
                                            QStringLiteral("50"),  QStringLiteral("80")}
                             << IntList{220, 220, 45, 96, 50, 75} << false;
    // A minus sign is accepted: the text shows -5 while the needle stops at 0. The frequency text
    // shows 90 and its needle stops at 80.
    QTest::newRow("frequency 90 and a frost")
        << makeStatusReply("220.0", "220.0", "045", "90.0", "2.25", "-5.0")
        << QStringList{QStringLiteral("220"), QStringLiteral("220"), QStringLiteral("45"),
                       QStringLiteral("96"),  QStringLiteral("90"),  QStringLiteral("-5")}
        << IntList{220, 220, 45, 96, 80, 0} << false;
}

void TestReplyDecoding::statusReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, texts);
    QFETCH(IntList, needles);
    QFETCH(bool, overload);

    LinkFixture f;
    // Already connected: the first reply after a loss hides the warning lines again.
    f.connectLink();
    // In German the point separates thousands and the comma decimals, so parsing or printing with
    // the default locale would change numbers such as 219.5.
    QLocale::setDefault(QLocale(QLocale::German)); // a comma locale must not matter
    f.link.receive(SerialLine::comEvReceive, reply);
    // Set before the checks, because a failing QCOMPARE leaves the function at once and would
    // carry the German locale into the following rows.
    QLocale::setDefault(QLocale::c());

    QCOMPARE(f.values(), texts);
    QCOMPARE(f.needles(), needles);
    // The label is compared in both directions, so a warning that shows below 100 fails as well as
    // one that is missing.
    QCOMPARE(f.state.controls.visible(C::lblAlert[2]), overload);
    if (overload)
        QCOMPARE(f.text(C::lblAlert[2]), LoadText(TextId::WarningOverload));
    // The eight characters from position 38 are handed on once and unchanged. They end at position
    // 45, just before the carriage return that is the 47th character.
    QCOMPARE(f.powerSteps, QStringList{QString::fromLatin1(reply.mid(38, 8))});
    // What the others are handed is what the window shows.
    QCOMPARE(f.readings.size(), 1);
    QStringList handedOn;
    // The same NumberText::text() builds these strings, so the reading given to others must hold
    // the doubled voltages and the rounded charge, not the raw fields.
    for (const auto &value : f.readings[0].values)
        handedOn << (value ? NumberText::text(*value) : QStringLiteral("-"));
    QCOMPARE(handedOn, texts);
    QCOMPARE(f.text(C::lblConnect), LoadText(TextId::Conn));
    QCOMPARE(f.state.controls.colour(C::lblConnect), ColourBlue);
    QVERIFY(f.link.rxBuffer().isEmpty());
    QVERIFY(f.text(C::Text3).isEmpty());
}

// Each row spoils one or more fields but keeps their width, so the other fields stay at their
// positions. The indices in "kept" follow the display order: a bad cell voltage is index 3
// although it is the fifth argument.
void TestReplyDecoding::fieldThatIsNotANumber_data()
{
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<IntList>("kept"); // indices that keep the first reply's text and needle

    QTest::newRow("input filled with @")
        << makeStatusReply("@@@@@", "230.0", "050", "60.0", "2.00", "30.0") << IntList{0};
    // The output decides whether the voltages are doubled. Without it the input cannot be scaled
    // either, so a readable 230.0 is dropped and both keep their old values.
    QTest::newRow("output NAK, input depends on it")
        << makeStatusReply("230.0", "NAK  ", "050", "60.0", "2.00", "30.0") << IntList{0, 1};
    // These are letters O around a 5, not zeros; the load must not be read as 050 or as 5.
    QTest::newRow("load letters") << makeStatusReply("230.0", "230.0", "O5O", "60.0", "2.00",
                                                     "30.0")
                                  << IntList{2};
    QTest::newRow("cell blanks") << makeStatusReply("230.0", "230.0", "050", "60.0", "    ", "30.0")
                                 << IntList{3};
    // The blank inside must not be squeezed out, which would turn "6 .0" into 6.0.
    QTest::newRow("frequency with a blank inside")
        << makeStatusReply("230.0", "230.0", "050", "6 .0", "2.00", "30.0") << IntList{4};
    QTest::newRow("temperature in exponent form")
        << makeStatusReply("230.0", "230.0", "050", "60.0", "2.00", "3e01") << IntList{5};
    QTest::newRow("everything junk")
        << makeStatusReply("-----", ".....", "+++", "-.-.", "inf ", "nan ")
        << IntList{0, 1, 2, 3, 4, 5};
}

void TestReplyDecoding::fieldThatIsNotANumber()
{
    QFETCH(QByteArray, second);
    QFETCH(IntList, kept);

    LinkFixture f;
    // A good reply comes first, so that each field has an old value to fall back on.
    f.link.receive(SerialLine::comEvReceive, fixtureBytes("reply-example-status.bin"));
    const QStringList firstTexts = f.values();
    const IntList firstNeedles = f.needles();
    f.link.receive(SerialLine::comEvReceive, second);

    // These differ from the first reply in all six places, in the texts and in the needles below,
    // so a field that wrongly changed or wrongly stayed cannot go unnoticed. The charge of 51
    // comes from the 2.00 V cell.
    const QStringList secondTexts{QStringLiteral("230"), QStringLiteral("230"),
                                  QStringLiteral("50"),  QStringLiteral("51"),
                                  QStringLiteral("60"),  QStringLiteral("30")};
    const IntList secondNeedles{230, 230, 50, 51, 60, 30};
    for (int i = 0; i < 6; ++i) {
        const bool keeps = kept.contains(i);
        QCOMPARE(f.value(i), keeps ? firstTexts[i] : secondTexts[i]);
        QCOMPARE(int(f.state.needles.value(i)), keeps ? firstNeedles[i] : secondNeedles[i]);
    }
    // The load kept from the first reply is 45, so an unreadable load must not raise the overload
    // warning.
    if (kept.contains(2))
        QVERIFY(!f.state.controls.visible(C::lblAlert[2]));
    // The rest of the reply still counts.
    QCOMPARE(f.powerSteps.size(), 2);
    QVERIFY(f.link.rxBuffer().isEmpty());
}

// The labels are not in the order of the reply. Counted from 0, fields 5, 0, 2, 3, 1 and 6 go to
// the six labels; fields 4, 7 and 8, the x, y and z of the second row, reach none of them.
void TestReplyDecoding::informationReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("label7");

    QTest::newRow("example") << fixtureBytes("reply-example-information.bin")
                             << QStringList{QStringLiteral("4"),     QStringLiteral("ABC 1000"),
                                            QStringLiteral("V1.0"),  QStringLiteral("220V"),
                                            QStringLiteral("1000W"), QStringLiteral("12V")};
    // Trimming removes blanks but not the carriage return after 12, so the unit is added behind it
    // and the label reads "12\rV".
    QTest::newRow("blanks trimmed, carriage return kept")
        << QByteArray("  XYZ 2000 , 2000 ,  V2 ,230,x, 8 ,12\r,y,z\r")
        << QStringList{QStringLiteral("8"),    QStringLiteral("XYZ 2000"), QStringLiteral("V2"),
                       QStringLiteral("230V"), QStringLiteral("2000W"),    QStringLiteral("12\rV")};
    // 22 letters and 8 commas make 30 characters, the shortest text that counts. Empty fields
    // still get their unit, which leaves a bare "V" or "W".
    QTest::newRow("exactly 30 characters")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUV,,,,,,,,")
        << QStringList{QStringLiteral(""),  QStringLiteral("ABCDEFGHIJKLMNOPQRSTUV"),
                       QStringLiteral(""),  QStringLiteral("V"),
                       QStringLiteral("W"), QStringLiteral("V")};
}

void TestReplyDecoding::informationReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, label7);

    LinkFixture f;
    f.link.pollTick();
    f.link.pollTick();
    f.link.receive(SerialLine::comEvReceive, reply);

    QStringList shown;
    for (int i = 0; i < 6; ++i)
        shown << f.text(C::Label7[i]);
    QCOMPARE(shown, label7);
    QVERIFY(f.link.rxBuffer().isEmpty());
    QCOMPARE(f.link.lastReplyCount(), 2);
    // An information reply carries no status digits, so it must not pass for a status reply as
    // well.
    QVERIFY(f.powerSteps.isEmpty());
}

void TestReplyDecoding::recognition_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("status");
    QTest::addColumn<bool>("information");

    const QByteArray status = fixtureBytes("reply-example-status.bin");
    // 46 characters are one short: a status reply counts only with its carriage return.
    QTest::newRow("status without its carriage return") << status.left(46) << false << false;
    QTest::newRow("status with it") << status << true << false;
    // A whole reply at the end is not enough when the text opens with something else. The next row
    // also has characters in front but opens with "(", and that one is accepted.
    QTest::newRow("status after an echoed query") << "Q1\r" + status << false << false;
    QTest::newRow("status with a NAK before it") << "(NAK\r" + status << true << false;
    // This text is 34 characters long, so its length is sufficient. The ninth comma rules it out:
    // the number must be exactly eight.
    QTest::newRow("nine commas") << QByteArray("ABC 1000,1000,V1.0,220,x,4,12,y,z,") << false
                                 << false;
    // 21 letters and 8 commas make 29, one character below the shortest information reply.
    QTest::newRow("eight commas, 29 characters")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTU,,,,,,,,") << false << false;
    // The text opens with "(" and ends with a carriage return like a status reply, but its eight
    // commas make it an information reply. Testing for a status reply first would change the
    // result.
    QTest::newRow("eight commas in a status reply, information first")
        << QByteArray("(220.0,000.0,219.5,045,50.0,2.25,25.0,0000,0000\r") << false << true;
}

void TestReplyDecoding::recognition()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, status);
    QFETCH(bool, information);

    LinkFixture f;
    f.link.receive(SerialLine::comEvReceive, text);

    QCOMPARE(f.powerSteps.size(), status ? 1 : 0);
    // "UnKnown" is the label's text before an information reply has arrived, so a different text
    // means that one was decoded.
    QCOMPARE(f.text(C::Label7[1]) != QLatin1String("UnKnown"), information);
    if (!status && !information) {
        // Unrecognised text must stay in full, since bytes still to come may complete it.
        QCOMPARE(f.link.rxBuffer(), QString::fromLatin1(text));
    }
}

void TestReplyDecoding::replyInPiecesIsDecodedOnce()
{
    LinkFixture f;
    const QByteArray reply = fixtureBytes("reply-example-status.bin");
    // The pieces hold 1 + 20 + 25 = 46 characters, so none of them may trigger the decoding yet.
    for (const QByteArray &piece : {reply.left(1), reply.mid(1, 20), reply.mid(21, 25)}) {
        f.link.receive(SerialLine::comEvReceive, piece);
        QVERIFY(f.powerSteps.isEmpty());
    }
    QCOMPARE(f.link.rxBuffer(), QString::fromLatin1(reply.left(46)));

    // The 47th character, with the start of the next junk in the same piece.
    f.link.receive(SerialLine::comEvReceive, reply.right(1));
    QCOMPARE(f.powerSteps.size(), 1);
    // The line feed arrives in a call of its own. It must not decode the reply a second time, and
    // it begins a new buffer.
    f.link.receive(SerialLine::comEvReceive, "\n");
    QCOMPARE(f.powerSteps.size(), 1);
    QCOMPARE(f.link.rxBuffer(), QStringLiteral("\n"));
    QCOMPARE(f.values(),
             (QStringList{QStringLiteral("220"), QStringLiteral("219.5"), QStringLiteral("45"),
                          QStringLiteral("96"), QStringLiteral("50"), QStringLiteral("25")}));
}

void TestReplyDecoding::floodBetweenPollsStaysBounded()
{
    LinkFixture f;
    const QByteArray junk(1000, 'x');
    // A million characters without a poll in between. The buffer has to stop at exactly
    // MaxRxBuffer instead of growing with them.
    for (int i = 0; i < 1000; ++i)
        f.link.receive(SerialLine::comEvReceive, junk);
    QCOMPARE(f.link.rxBuffer().size(), UpsLink::MaxRxBuffer);

    // A big first piece that holds a reply still starts with it.
    LinkFixture g;
    // The reply is at the front of a piece of more than 10000 characters. The commas behind it
    // neither hide it nor make it an information reply, and cutting the piece to size must not
    // cost its beginning.
    g.link.receive(SerialLine::comEvReceive,
                   fixtureBytes("reply-example-status.bin") + QByteArray(10000, ','));
    QCOMPARE(g.powerSteps.size(), 1);

    // After a poll the junk that had filled the buffer no longer stands in the way, and the next
    // reply is decoded as usual.
    f.link.pollTick();
    f.link.receive(SerialLine::comEvReceive, fixtureBytes("reply-example-status.bin"));
    QCOMPARE(f.powerSteps.size(), 1);
}

void TestReplyDecoding::otherEventKindsAreIgnored()
{
    LinkFixture f;
    // The bytes form a complete reply, so only the event kind can be the reason that nothing
    // happens.
    for (int kind : {1, 3, 1001, 1009})
        f.link.receive(kind, fixtureBytes("reply-example-status.bin"));
    // An empty buffer alone would prove little, because a decoded reply leaves it empty too; the
    // check of powerSteps below tells the two cases apart.
    QVERIFY(f.link.rxBuffer().isEmpty());
    QVERIFY(f.powerSteps.isEmpty());
}

// The tests read control states from the fixture and open no window, so a QCoreApplication is
// enough here.
QTEST_GUILESS_MAIN(TestReplyDecoding)
#include "test_ReplyDecoding.moc"
