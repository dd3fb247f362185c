/*
 * Feeds command bytes to a modem simulator held in memory and checks the echo, the result lines
 * and the events that come back. Time passes only when a test calls advance(), so delays of
 * seconds cost nothing to check. The parser tests turn a text of comma-separated words into dial
 * plans; the other tests hand such plans to a unit, which uses up one per dial. The order of calls
 * matters within a test, since the unit keeps its echo setting, dial count, half-received command
 * and pending result between them.
 */
#include "modemsim/core/DialPlan.h"
#include "modemsim/core/ModemUnit.h"

#include <QTest>

using namespace std::chrono_literals;
using Result = DialPlan::Result;

namespace {

// Everything the unit puts on the line for these bytes, in order.
QByteArray sent(ModemUnit &unit, const QByteArray &bytes)
{
    // Joins echo before reply for each exchange and leaves out the event, received and dropped
    // members, so tests that check those call receive() themselves. A result that is still waiting
    // for its delay is not in here either.
    QByteArray out;
    for (const ModemUnit::Exchange &exchange : unit.receive(bytes))
        out += exchange.echo + exchange.reply;
    return out;
}

QByteArray line(const char *text)
{
    // Expected results are framed by the unit's own function, so these tests pin which result
    // comes and when, not the bytes around its text.
    return ModemUnit::resultLine(text);
}

} // namespace

// QtTest runs the private slots as tests; a slot ending in _data fills the table for the slot of
// the same name without that ending, which then runs once per row.
class TestModemUnit : public QObject
{
    Q_OBJECT
private slots:
    void parsePlans_data();
    void parsePlans();
    void badPlans_data();
    void badPlans();
    void answering_data();
    void answering();
    void dialsFollowThePlan();
    void framing();
    void delayedResult();
    void commandAbandonsADial();
};

void TestModemUnit::parsePlans_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<DialPlan>>("plans");
    QTest::newRow("empty: ok for every dial") << "" << QList<DialPlan>{};
    QTest::newRow("every word") << "ok,busy,busy-only,no-carrier,no-dialtone,silent"
                                << QList<DialPlan>{
                                       {Result::Ok, 0ms},         {Result::Busy, 0ms},
                                       {Result::BusyOnly, 0ms},   {Result::NoCarrier, 0ms},
                                       {Result::NoDialtone, 0ms}, {Result::Silent, 0ms}};
    QTest::newRow("no answer waits by default")
        << "no-answer" << QList<DialPlan>{{Result::NoAnswer, DialPlan::DefaultNoAnswerDelay}};
    // The number after @ is in seconds and may have a fraction: 0.25 becomes 250 ms. An explicit
    // @0 wins over the default delay of no-answer.
    QTest::newRow("delays, blanks around entries")
        << " busy@0.25 , no-answer@0 ,ok@2"
        << QList<DialPlan>{{Result::Busy, 250ms}, {Result::NoAnswer, 0ms}, {Result::Ok, 2000ms}};
}

void TestModemUnit::parsePlans()
{
    QFETCH(QString, text);
    QFETCH(QList<DialPlan>, plans);
    const ParsedPlans parsed = parseDialPlans(text);
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.plans, plans);
}

void TestModemUnit::badPlans_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown word") << "ok,engaged";
    QTest::newRow("upper case") << "OK";
    QTest::newRow("empty entry") << "ok,,busy";
    QTest::newRow("delay not a number") << "busy@soon";
    QTest::newRow("negative delay") << "busy@-1";
    QTest::newRow("delay too long") << "busy@3601";
    // The comma already separates entries, so this reads as "busy@0" followed by "5", which is no
    // result word.
    QTest::newRow("comma as decimal point") << "busy@0,5";
}

void TestModemUnit::badPlans()
{
    QFETCH(QString, text);
    // Only the presence of an error is checked, so its wording can change freely.
    QVERIFY(!parseDialPlans(text).error.isEmpty());
}

void TestModemUnit::answering_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("at") << QByteArray("AT\r") << "AT\r" + line("OK");
    QTest::newRow("lower case") << QByteArray("at\r") << "at\r" + line("OK");
    QTest::newRow("hang up") << QByteArray("ATH\r") << "ATH\r" + line("OK");
    // Several settings in one command line share a single OK.
    QTest::newRow("settings") << QByteArray("ATS7=45S0?&FX4M1L2\r")
                              << "ATS7=45S0?&FX4M1L2\r" + line("OK");
    // Both commands arrive in one call, so the new echo setting must take effect between them:
    // ATE0 is echoed and answered, then AT gets a bare OK.
    QTest::newRow("echo off: the command itself is still echoed")
        << QByteArray("ATE0\rAT\r") << "ATE0\r" + line("OK") + line("OK");
    QTest::newRow("echo back on") << QByteArray("ATE0\rATE1\rAT\r")
                                  << "ATE0\r" + line("OK") + line("OK") + "AT\r" + line("OK");
    QTest::newRow("reset turns echo on")
        << QByteArray("ATE0\rATZ\rAT\r")
        << "ATE0\r" + line("OK") + line("OK") + "AT\r" + line("OK");
    QTest::newRow("bad echo value") << QByteArray("ATE2\r") << "ATE2\r" + line("ERROR");
    QTest::newRow("not a command letter") << QByteArray("AT#\r") << "AT#\r" + line("ERROR");
    QTest::newRow("not for the modem: echo only") << QByteArray("Q1\r") << QByteArray("Q1\r");
    // The line feed is echoed in front of the second AT but does not spoil it as a command.
    QTest::newRow("line feed ignored")
        << QByteArray("AT\r\nAT\r") << "AT\r" + line("OK") + "\nAT\r" + line("OK");
    QTest::newRow("unfinished command echoed, not answered")
        << QByteArray("ATD") << QByteArray("ATD");
}

void TestModemUnit::answering()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    ModemUnit unit;
    QCOMPARE(sent(unit, input), output);
}

void TestModemUnit::dialsFollowThePlan()
{
    // One plan per dial, in this order; the seventh dial below runs past the end of the list.
    ModemUnit unit({{Result::Busy, 0ms},
                    {Result::BusyOnly, 0ms},
                    {Result::NoCarrier, 0ms},
                    {Result::NoDialtone, 0ms},
                    {Result::Silent, 0ms},
                    {Result::Ok, 0ms}});
    const QByteArray dial = "ATDT6601234;\r";
    // Busy sends BUSY and then OK, while BusyOnly on the next dial stops after BUSY.
    QCOMPARE(sent(unit, dial), dial + line("BUSY") + line("OK"));
    QCOMPARE(sent(unit, dial), dial + line("BUSY"));
    QCOMPARE(sent(unit, dial), dial + line("NO CARRIER"));
    QCOMPARE(sent(unit, dial), dial + line("NO DIALTONE"));
    // A silent dial leaves nothing but the echo.
    QCOMPARE(sent(unit, dial), dial);
    QCOMPARE(sent(unit, dial), dial + line("OK"));
    // The last entry repeats.
    const QList<ModemUnit::Exchange> again = unit.receive(dial);
    QCOMPARE(again.size(), 1);
    QCOMPARE(again[0].reply, line("OK"));
    // The event carries the running number of the dial, the text after ATD without its carriage
    // return, and the plan used.
    QCOMPARE(again[0].event, QStringLiteral("dial 7 T6601234; ok"));
    QCOMPARE(unit.dials(), 7);

    // Without plans a dial is answered OK, and lower-case commands are accepted and echoed as
    // typed.
    ModemUnit unplanned;
    QCOMPARE(sent(unplanned, "atdp123\r"), "atdp123\r" + line("OK"));
}

void TestModemUnit::framing()
{
    ModemUnit unit;
    // Each piece is echoed as it comes; the command is answered once it is whole.
    QList<ModemUnit::Exchange> got = unit.receive("ATD");
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].echo, QByteArray("ATD"));
    // An exchange with an empty received holds only the echo of a command that is not finished
    // yet.
    QVERIFY(got[0].received.isEmpty());
    got = unit.receive("T1;\rAT");
    // The carriage return completes the first command and the rest starts another, hence two
    // exchanges. The received bytes span both calls, "ATD" and "T1;\r", but the echo holds just
    // the new piece, or "ATD" would go out twice.
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0].received, QByteArray("ATDT1;\r"));
    QCOMPARE(got[0].echo, QByteArray("T1;\r"));
    QCOMPARE(got[0].reply, line("OK"));
    QCOMPARE(got[1].echo, QByteArray("AT"));

    // A run without a carriage return is dropped, and the next command goes through.
    ModemUnit noisy;
    // One byte over the limit is enough to drop the run, and AT then starts with an empty buffer
    // instead of being glued to the noise.
    got = noisy.receive(QByteArray(ModemUnit::MaxCommandBytes + 1, 'x') + "AT\r");
    QCOMPARE(got.size(), 2);
    QVERIFY(got[0].dropped);
    QCOMPARE(got[0].received.size(), ModemUnit::MaxCommandBytes + 1);
    QCOMPARE(got[1].received, QByteArray("AT\r"));
    QCOMPARE(got[1].reply, line("OK"));
}

void TestModemUnit::delayedResult()
{
    ModemUnit unit({{Result::NoAnswer, 2000ms}});
    // The dial is echoed at once; its result waits for advance().
    QCOMPARE(sent(unit, "ATDT1;\r"), QByteArray("ATDT1;\r"));
    QCOMPARE(unit.pendingIn(), std::optional(2000ms));
    // advance() takes the time elapsed since the last call, not a total: 1999 ms of 2000 leave 1
    // ms, and the next 1 ms releases the result.
    QCOMPARE(unit.advance(1999ms), QByteArray());
    QCOMPARE(unit.pendingIn(), std::optional(1ms));
    QCOMPARE(unit.advance(1ms), line("NO ANSWER"));
    QCOMPARE(unit.pendingIn(), std::nullopt);
    // A result is handed out once, so more time brings nothing.
    QCOMPARE(unit.advance(10s), QByteArray());
}

void TestModemUnit::commandAbandonsADial()
{
    ModemUnit unit({{Result::Ok, 3000ms}});
    unit.receive("ATDT1;\r");
    const QList<ModemUnit::Exchange> got = unit.receive("ATH\r");
    QCOMPARE(got.size(), 1);
    QCOMPARE(got[0].reply, line("OK"));
    // The new command cancels the waiting dial and reports that in its own exchange; the OK here
    // answers ATH. The OK planned for 3 s must never follow, which the 5 s advance below checks.
    QCOMPARE(got[0].event, QStringLiteral("dial 1 abandoned"));
    QCOMPARE(unit.pendingIn(), std::nullopt);
    QCOMPARE(unit.advance(5s), QByteArray());
}

QTEST_GUILESS_MAIN(TestModemUnit)
#include "test_modemunit.moc"
