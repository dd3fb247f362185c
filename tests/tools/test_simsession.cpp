/*
 * Drives the script parser and a simulated session entirely in memory: text goes in as scripts,
 * events or wire bytes, and the parsed events, exchanges and bursts are compared with literal
 * expectations. Parsed events change a session's state, and that state then decides how the next
 * received commands are answered, split or padded. Sessions get their filler bytes from a callable
 * passed in, so the results are repeatable. Slots with a _data partner run once for each row, with
 * a fresh session where one is needed.
 */
#include "core/SimEvent.h"
#include "core/SimSession.h"
#include "simline/WireText.h"

#include <QTest>

using namespace std::chrono_literals;

class TestSimSession : public QObject
{
    Q_OBJECT
private slots:
    void goodScript();
    void badScriptLine_data();
    void badScriptLine();
    void framing_data();
    void framing();
    void answering();
    void splitAndGarbage();
    void splitReply_data();
    void splitReply();
    void wireTextEscapes_data();
    void wireTextEscapes();
};

void TestSimSession::goodScript()
{
    // The script mixes a CRLF line, a blank line, a trailing comment and times out of order. The
    // comment line and the blank line yield no event, which leaves seven from nine lines.
    const ParsedScript script = parseScript("# demo\r\n"
                                            "\n"
                                            "10 mains-fail   # the lights go out\n"
                                            "2.5 split 3\n"
                                            "0 set cell 2.1\n"
                                            "10 silent\n"
                                            "12.25 split 2 400\n"
                                            "20 pace on\n"
                                            "30 garbage\n",
                                            QStringLiteral("demo.txt"));
    QCOMPARE(script.error, QString());
    // A failed compare returns from the slot, so the indexing up to events[6] below is reached
    // only with seven events present.
    QCOMPARE(script.events.size(), 7);

    // Times and texts go into separate lists so that the order and the wording are checked
    // independently.
    QList<std::chrono::milliseconds> times;
    QStringList texts;
    for (const TimedEvent &timed : script.events) {
        times.append(timed.at);
        texts.append(timed.event.text);
    }
    // Sorted by time; the two events at 10 s keep their order in the file.
    QCOMPARE(times, (QList<std::chrono::milliseconds>{0ms, 2500ms, 10s, 10s, 12250ms, 20s, 30s}));
    QCOMPARE(texts, (QStringList{QStringLiteral("set cell 2.1"), QStringLiteral("split 3"),
                                 QStringLiteral("mains-fail"), QStringLiteral("silent"),
                                 QStringLiteral("split 2 400"), QStringLiteral("pace on"),
                                 QStringLiteral("garbage")}));

    // Indexes follow the sorted order, not the file: events[1] is "split 3" at 2.5 s, although it
    // stands after "mains-fail" in the script.
    const SimEvent &set = script.events[0].event;
    QCOMPARE(set.field, UpsUnit::Field::Cell);
    QCOMPARE(set.value, 2.1);
    QCOMPARE(script.events[1].event.count, 3);
    // "split 3" names no gap, so the default applies; "split 2 400" at events[4] carries its own
    // 400 ms.
    QCOMPARE(script.events[1].event.gap, DefaultSplitGap);
    QCOMPARE(script.events[4].event.gap, 400ms);
    QVERIFY(script.events[5].event.on);
    // "garbage" without a count falls back to the default number of bytes.
    QCOMPARE(script.events[6].event.count, DefaultGarbageBytes);
}

// badScriptLine puts each line second in a three-line script called s.txt, which is why each
// expected error starts with "s.txt:2:".
void TestSimSession::badScriptLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown event")
        << QByteArray("5 explode") << QStringLiteral("s.txt:2: unknown event \"explode\"");
    QTest::newRow("no event") << QByteArray("5")
                              << QStringLiteral("s.txt:2: no event after the time");
    QTest::newRow("negative time")
        << QByteArray("-1 quit") << QStringLiteral("s.txt:2: \"-1\" is not a time in seconds");
    // A general number parser would read 1e3 as 1000; script times are plain decimals only.
    QTest::newRow("exponent time")
        << QByteArray("1e3 quit") << QStringLiteral("s.txt:2: \"1e3\" is not a time in seconds");
    QTest::newRow("comma decimal time")
        << QByteArray("1,5 quit") << QStringLiteral("s.txt:2: \"1,5\" is not a time in seconds");
    QTest::newRow("argument to plain event")
        << QByteArray("1 quit now") << QStringLiteral("s.txt:2: \"quit\" takes no arguments");
    // A missing count, a zero count and a zero gap all give the same usage text, so the three rows
    // share it.
    const QString splitUsage =
        QStringLiteral("s.txt:2: \"split\" takes a number of pieces (1 to 64) and an "
                       "optional gap in ms (1 to 10000)");
    QTest::newRow("split without count") << QByteArray("1 split") << splitUsage;
    QTest::newRow("split zero") << QByteArray("1 split 0") << splitUsage;
    QTest::newRow("split zero gap") << QByteArray("1 split 2 0") << splitUsage;
    QTest::newRow("garbage zero") << QByteArray("1 garbage 0")
                                  << QStringLiteral(
                                         "s.txt:2: \"garbage\" takes an optional byte count "
                                         "(1 to 4096)");
    // Zero is inside the range for pad, unlike split and garbage, because "pad 0" is how padding
    // is switched off again. The count itself cannot be left out.
    QTest::newRow("pad without a count")
        << QByteArray("1 pad") << QStringLiteral("s.txt:2: \"pad\" takes a byte count (0 to 4096)");
    QTest::newRow("pad too much") << QByteArray("1 pad 4097")
                                  << QStringLiteral(
                                         "s.txt:2: \"pad\" takes a byte count (0 to 4096)");
    QTest::newRow("pace maybe") << QByteArray("1 pace maybe")
                                << QStringLiteral("s.txt:2: \"pace\" takes on or off");
    QTest::newRow("test-mains without on or off")
        << QByteArray("1 test-mains") << QStringLiteral("s.txt:2: \"test-mains\" takes on or off");
    QTest::newRow("self-test of no time")
        << QByteArray("1 self-test 0")
        << QStringLiteral("s.txt:2: \"self-test\" takes an optional length in s (1 to 5940)");
    QTest::newRow("set unknown field")
        << QByteArray("1 set volts 3")
        << QStringLiteral("s.txt:2: unknown field \"volts\" (vin, vout, load, freq, cell, temp)");
    // The cell column of the status reply has room for one digit before the point, as in 2.25, so
    // 12 is refused when the script is parsed.
    QTest::newRow("set too wide for the reply")
        << QByteArray("1 set cell 12")
        << QStringLiteral("s.txt:2: bad value \"12\" for cell (0.00 to 9.99)");
    // With one decimal 999.96 would print as 1000.0, six characters in a column of five.
    QTest::newRow("set rounds past the range")
        << QByteArray("1 set vin 999.96")
        << QStringLiteral("s.txt:2: bad value \"999.96\" for vin (0.0 to 999.9)");
    // Load is a whole number in the reply, so a fraction is refused rather than rounded.
    QTest::newRow("set fractional load")
        << QByteArray("1 set load 4.5")
        << QStringLiteral("s.txt:2: bad value \"4.5\" for load (0 to 999)");
    QTest::newRow("set without value")
        << QByteArray("1 set vin") << QStringLiteral("s.txt:2: \"set\" takes a field and a value");
}

void TestSimSession::badScriptLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, error);
    // Valid lines stand on both sides of the bad one, which shows that the line number is counted
    // and that good neighbours do not rescue the script.
    const ParsedScript script =
        parseScript("0 mains-fail\n" + line + "\n9 quit\n", QStringLiteral("s.txt"));
    QCOMPARE(script.error, error);
    // One bad line voids the whole script: even the event from the valid first line is not
    // returned.
    QVERIFY(script.events.isEmpty());
}

void TestSimSession::framing_data()
{
    // Each chunk is one call to receive. The received column holds the raw bytes credited to each
    // exchange, and replies holds what is sent back. The commands here are unknown ones that the
    // unit echoes, so a reply also shows exactly which command was recognised.
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("received");
    QTest::addColumn<QByteArrayList>("replies");

    QTest::newRow("command in two reads")
        << QByteArrayList{"Q", "Z\r"} << QByteArrayList{"QZ\r"} << QByteArrayList{"QZ\r"};
    QTest::newRow("two commands in one read")
        << QByteArrayList{"AB\rCD\r"} << QByteArrayList{"AB\r", "CD\r"}
        << QByteArrayList{"AB\r", "CD\r"};
    // The line feed after AB is credited to the next exchange as "\nCD\r" but is left out of the
    // command, so the echo is "CD\r". The last line feed has no carriage return after it and
    // yields no exchange.
    QTest::newRow("line feeds ignored but logged")
        << QByteArrayList{"AB\r\nCD\r\n"} << QByteArrayList{"AB\r", "\nCD\r"}
        << QByteArrayList{"AB\r", "CD\r"};
    // An empty command still counts as an exchange, with an empty reply.
    QTest::newRow("bare carriage return")
        << QByteArrayList{"\r"} << QByteArrayList{"\r"} << QByteArrayList{""};
    QTest::newRow("no terminator yet")
        << QByteArrayList{"Q1"} << QByteArrayList{} << QByteArrayList{};
}

void TestSimSession::framing()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, received);
    QFETCH(QByteArrayList, replies);
    // One session takes all chunks of a row, because it has to keep an unfinished command such as
    // "Q" until the "Z\r" arrives.
    SimSession session([] { return quint8(0); });
    QByteArrayList gotReceived;
    QByteArrayList gotReplies;
    for (const QByteArray &chunk : chunks) {
        for (const SimSession::Exchange &exchange : session.receive(chunk)) {
            QVERIFY(!exchange.dropped);
            gotReceived.append(exchange.received);
            gotReplies.append(exchange.reply);
        }
    }
    QCOMPARE(gotReceived, received);
    QCOMPARE(gotReplies, replies);
}

void TestSimSession::answering()
{
    // The same session runs through the whole slot, so each event acts on the state left by the
    // ones before it.
    SimSession session([] { return quint8(0); });
    // The line must be a valid event, as the parsed result is dereferenced straight away.
    auto event = [&](const char *line) {
        session.apply(*parseEvent(QString::fromLatin1(line)).event);
    };
    // The first byte is enough to tell the replies apart: "(" opens a status reply, "K" the answer
    // to MD, and an unanswered command gives an empty array.
    auto replies = [&](const QByteArray &commands) {
        QByteArrayList got;
        for (const auto &exchange : session.receive(commands))
            got.append(exchange.reply.left(1));
        return got;
    };

    event("every-other");
    // Only status queries are thinned out; the first one is answered.
    QCOMPARE(replies("Q1\rQ1\rMD\rQ1\rQ1\r"), (QByteArrayList{"(", "", "K", "(", ""}));

    // Q comes last in this batch because it toggles the beeper, whose status bit is checked next.
    event("silent");
    QCOMPARE(replies("Q1\rMD\rXX\rQ\r"), (QByteArrayList{"", "", "", ""}));
    // Commands are still obeyed while the unit does not answer.
    QCOMPARE(session.unit().statusBits() & UpsUnit::BeeperOn, UpsUnit::BeeperOn);

    // Two status queries in a row are answered, so "answer" ends the silence and the earlier
    // thinning out as well.
    event("answer");
    QCOMPARE(replies("Q1\rQ1\r"), (QByteArrayList{"(", "("}));

    // A run of bytes with no carriage return is dropped, not kept forever.
    const QList<SimSession::Exchange> noise =
        session.receive(QByteArray(SimSession::MaxCommandBytes + 1, 'x') + "Q1\r");
    // The overlong run makes one exchange and Q1 another: the first byte after the dropped run
    // starts a new command.
    QCOMPARE(noise.size(), 2);
    QVERIFY(noise[0].dropped);
    QVERIFY(noise[1].reply.startsWith('('));
}

void TestSimSession::splitAndGarbage()
{
    // Counting up from 0xFE makes each drawn byte recognisable and wraps from 0xFF to 0x00. The
    // session's callable holds a reference to this counter, so it is declared first and outlives
    // the session.
    quint8 next = 0xFE;
    SimSession session([&] { return next++; });
    // A new session sends each reply in one piece; "whole" brings it back to that.
    QCOMPARE(session.splitPieces(), 1);
    session.apply(*parseEvent(u"split 3 120").event);
    QCOMPARE(session.splitPieces(), 3);
    QCOMPARE(session.splitGap(), 120ms);
    session.apply(*parseEvent(u"whole").event);
    QCOMPARE(session.splitPieces(), 1);

    session.apply(*parseEvent(u"pace on").event);
    QVERIFY(session.paced());
    // The length is given explicitly because the expected burst contains a zero byte, at which a
    // plain string would end.
    QCOMPARE(session.apply(*parseEvent(u"garbage 4").event).burst,
             QByteArray("\xFE\xFF\x00\x01", 4));

    // Padding follows every reply, whole, until it is set back to 0.
    session.apply(*parseEvent(u"pad 3").event);
    // The padding continues where the burst stopped, with 02, 03 and 04, so both draw on the same
    // source. It comes after the carriage return, outside the reply proper.
    const QByteArray padded = session.receive("Q1\r").first().reply;
    QVERIFY(padded.startsWith('('));
    QCOMPARE(padded.right(4), QByteArray("\r\x02\x03\x04"));
    session.apply(*parseEvent(u"pad 0").event);
    // 47 bytes is a status reply with nothing added.
    QCOMPARE(session.receive("Q1\r").first().reply.size(), 47);
    QVERIFY(session.apply(*parseEvent(u"quit").event).quit);
}

void TestSimSession::splitReply_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<QList<int>>("sizes");
    // 47 does not divide by three: 15 + 16 + 16 = 47, with the shorter piece first.
    QTest::newRow("status reply in three") << 47 << 3 << QList<int>{15, 16, 16};
    QTest::newRow("whole") << 47 << 1 << QList<int>{47};
    // Three bytes cannot fill five pieces, so three single bytes come back and no empty pieces.
    QTest::newRow("more pieces than bytes") << 3 << 5 << QList<int>{1, 1, 1};
}

void TestSimSession::splitReply()
{
    QFETCH(int, length);
    QFETCH(int, pieces);
    QFETCH(QList<int>, sizes);
    // Cycling letters make neighbouring bytes differ, so a lost or swapped piece shows in the
    // joined result even when the sizes are right.
    QByteArray reply;
    for (int i = 0; i < length; ++i)
        reply += char('a' + i % 26);
    const QList<QByteArray> parts = SimSession::splitReply(reply, pieces);
    QList<int> gotSizes;
    for (const QByteArray &part : parts)
        gotSizes.append(int(part.size()));
    QCOMPARE(gotSizes, sizes);
    QCOMPARE(parts.join(), reply);
}

void TestSimSession::wireTextEscapes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("command") << QByteArray("Q1\r") << QByteArray("Q1\\r");
    // A backslash is doubled, which keeps a real one distinct from the start of an escape.
    QTest::newRow("line feed and backslash") << QByteArray("\n\\") << QByteArray("\\n\\\\");
    QTest::newRow("space and tilde kept") << QByteArray(" ~") << QByteArray(" ~");
    // The explicit length keeps the leading zero byte. 0x7F is escaped although 0x7E, the tilde,
    // is kept, and hex digits come out in upper case.
    QTest::newRow("control and high bytes")
        << QByteArray("\x00\x1b\x7f\xff", 4) << QByteArray("\\x00\\x1B\\x7F\\xFF");
}

void TestSimSession::wireTextEscapes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    QCOMPARE(wireText(bytes), text);
}

// No application object is created, since nothing here needs an event loop. The moc include that
// follows is required because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestSimSession)
#include "test_simsession.moc"
