// No false shutdowns: a self-test's trip to the battery and a mains blip shorter than the
// on-battery delay start no countdown, dial nobody and leave no "AC fail"; a failure held back
// and then acted on ends its count where the failure's first reply puts it.
#include "support/PowerStepRig.h"

#include "common/Module1.h"
#include "upslink/ReplyDecoder.h"
#include "upslink/SerialCommandSink.h"
#include "upslink/WatchedCommandSink.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// 120 s of battery, 20 s once it is low; every event dials.
struct Fixture : PowerStepRig
{
    // A delay of 0 leaves the self-test hold as the one thing that can keep a failure back; the
    // delay rows pass 5.
    explicit Fixture(int delaySeconds)
    {
        // The settings are one global shared by every row, so they go back to their defaults
        // before the values these timelines need are written.
        module1() = Module1{};
        module1().Settings[SettingsRecord::BattLifeMin] = 2;
        module1().Settings[SettingsRecord::LowBattLifeSec] = 20;
        module1().Settings[SettingsRecord::DialOptions] = 111;
        detector.failureHold().setOnBatteryDelay(std::chrono::seconds(delaySeconds));
        // The detector learns of a self-test through this signal. Without the connection a T step
        // would reach the UPS line, and the failures that follow would look like a real outage.
        QObject::connect(&commands, &WatchedCommandSink::commandSent, &detector,
                         &PowerStateDetector::commandSent);
    }
    ~Fixture() { module1() = Module1{}; }

    // The log's texts, without their date and time.
    QStringList log() const
    {
        QStringList texts;
        const QByteArray bytes = readFileBytes(folder.filePath(QStringLiteral("System.log")));
        // Records end in a carriage return; trimming drops a line feed left at the front of the
        // next one, and the size check passes over the empty piece after the last. Of each line
        // the first 21 characters and the last one are cut away.
        for (const QByteArray &record : bytes.split('\r')) {
            const QByteArray line = record.trimmed();
            if (line.size() > 2)
                texts << QString::fromLatin1(line.mid(21, line.size() - 22));
        }
        return texts;
    }
    QByteArray recordCodes() const
    {
        const QByteArray bytes = readFileBytes(folder.filePath(QStringLiteral("DateRec.rec")));
        QByteArray codes;
        // Records are 20 bytes long with the event code at offset 16, so two records give the
        // bytes at 16 and 36, as in "12". An incomplete record at the end is not read.
        for (qsizetype at = 0; at + 20 <= bytes.size(); at += 20)
            codes += bytes.at(at + 16);
        return codes;
    }

    // Moves time on to `second`, with a Timer2 tick at each whole second while it runs.
    void passTo(int second)
    {
        // The ticks up to a second come before that second's action: a count that starts at 5
        // loses its first second on the way to 6. A second already reached changes nothing, so
        // steps must be listed in time order.
        for (; now < second; ++now) {
            sleepClock.pass(1s);
            if (countdown.timerEnabled())
                countdown.tick();
        }
    }

    // Each of these three holds a reference to the one before it, so their order of declaration
    // matters. Closing upsLine makes a later command fail to go out.
    FakeSerialLine upsLine;
    SerialCommandSink serialCommands{upsLine};
    WatchedCommandSink commands{serialCommands};
    // The timeline's current second, moved in step with sleepClock by passTo().
    int now = 0;
};

QStringList list(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromLatin1(item);
    return out;
}

// Wraps the eight bits in a whole reply with fixed measurements, so they pass through the real
// decoder. In the rows the first bit is mains failed, the second battery low, the fourth a UPS
// fault and the sixth a test under way.
UpsStatusBits bitsOf(const QString &bits)
{
    return ReplyDecoder::readStatus(QStringLiteral("(220.0 000.0 219.5 045 50.0 2.25 25.0 ") +
                                    bits + u'\r')
        .status;
}

// What a timeline did: when the countdown's timer and the dialer first ran (-1: never), and the
// count's seconds left one second after the last step (-1: not counting).
struct Outcome
{
    int countdownAt = -1;
    int dialArmedAt = -1;
    int left = -1;
};

// Steps "SECOND ACTION": a status reply's eight bits; "A..B/S BITS" for one every S seconds;
// T or TL sent to the UPS; "closed" (the UPS line); "tick" (the on-battery delay ran out);
// "lost" (the link); "resumed" (a count kept by an earlier run goes on with 50 s left).
Outcome play(Fixture &f, const QStringList &steps)
{
    Outcome out;
    // Text that matches no keyword is taken as status bits, so a misspelt action ends up in the
    // decoder instead of being reported.
    const auto act = [&f](const QString &action) {
        if (action == u"T")
            f.commands.send(UpsCommand::of(UpsCommand::Kind::QuickTest));
        else if (action == u"TL")
            f.commands.send(UpsCommand::of(UpsCommand::Kind::DeepTest));
        else if (action == u"closed")
            f.upsLine.open = false;
        else if (action == u"tick")
            f.detector.failureHold().tick();
        else if (action == u"lost")
            f.detector.linkLost();
        else if (action == u"resumed")
            f.countdown.resume(50, 70);
        else
            f.detector.powerStateStep(bitsOf(action));
    };
    // Looks at the timers after each action and keeps the first second at which each one ran; a
    // timer that stops later does not clear it.
    const auto observe = [&f, &out] {
        if (out.countdownAt < 0 && f.countdown.timerEnabled())
            out.countdownAt = f.now;
        if (out.dialArmedAt < 0 && f.dialer.timerEnabled())
            out.dialArmedAt = f.now;
    };
    for (const QString &step : steps) {
        const QStringList parts = step.split(u' ');
        // "1..9/2" splits into 1, 9 and 2 and acts at 1, 3, 5, 7 and 9; a plain "11" gives one
        // part and acts once. The period must be at least 1, since with 0 the loop below would
        // never end.
        const QStringList range = parts[0].split(QRegularExpression(QStringLiteral("\\.\\.|/")));
        const int from = range[0].toInt();
        const int to = range.size() == 3 ? range[1].toInt() : from;
        const int every = range.size() == 3 ? range[2].toInt() : 1;
        for (int second = from; second <= to; second += every) {
            f.passTo(second);
            act(parts[1]);
            observe();
        }
    }
    // One more second lets a running countdown tick once after the last action. That is why a
    // failure acted on at once shows 119 of its 120 seconds, and why a low battery shows its cut
    // to 20.
    f.passTo(f.now + 1);
    out.left = f.countdown.secondsLeft().value_or(-1);
    return out;
}

// The rows stream their values in this order, and playRow() fetches them by these names and types,
// so a change here has to be made in both places.
void addColumns()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QByteArray>("codes");
    QTest::addColumn<int>("countdownAt");
    QTest::addColumn<int>("dialArmedAt");
    QTest::addColumn<int>("left");
}

} // namespace

class TestFailureHold : public QObject
{
    Q_OBJECT
private slots:
    void aSelfTestHoldsItsFailures_data();
    void aSelfTestHoldsItsFailures() { playRow(0); }
    void aTestThatDoesNotEndIsBounded_data();
    void aTestThatDoesNotEndIsBounded() { playRow(0); }
    void theOnBatteryDelay_data();
    void theOnBatteryDelay() { playRow(5); }
    void theEndOfADelayedCountIsWhereTheFailurePutsIt();
    void everyCountdownDecisionLogsItsRule();

private:
    void playRow(int delaySeconds);
};

// The log is compared first: a failed comparison leaves the function, so a wrong decision shows up
// as the text of the rule that was applied.
void TestFailureHold::playRow(int delaySeconds)
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, logged);
    QFETCH(QByteArray, codes);
    QFETCH(int, countdownAt);
    QFETCH(int, dialArmedAt);
    QFETCH(int, left);
    Fixture f(delaySeconds);
    const Outcome out = play(f, steps);
    QCOMPARE(f.log(), logged);
    QCOMPARE(f.recordCodes(), codes);
    QCOMPARE(out.countdownAt, countdownAt);
    QCOMPARE(out.dialArmedAt, dialArmedAt);
    QCOMPARE(out.left, left);
}

void TestFailureHold::aSelfTestHoldsItsFailures_data()
{
    addColumns();
    const char *passed = "UPS self-test (10 s) passed after 11 s";
    QTest::newRow("ours, the UPS showing mains failed and the test bit")
        << list({"0 00000000", "0 T", "1..9/2 10000100", "11 00000000"}) << list({passed})
        << QByteArray() << -1 << -1 << -1;
    QTest::newRow("ours, on a UPS that shows no test bit")
        << list({"0 00000000", "0 T", "1..9/2 10000000", "11 00000000"}) << list({passed})
        << QByteArray() << -1 << -1 << -1;
    QTest::newRow("one the UPS started itself")
        << list({"0 00000000", "2..10/2 10000100", "12 00000000"})
        << list({"UPS self-test (started at the UPS) passed after 10 s"}) << QByteArray() << -1
        << -1 << -1;
    // The last reply has the mains back but the battery still low: the timer and the dialer start
    // at 5, yet no time is being counted, hence -1 left.
    QTest::newRow("a low battery during it: a failed test, then a low battery")
        << list({"0 00000000", "0 T", "1 10000100", "3 11000100", "5 01000000"})
        << list({"UPS self-test (10 s) failed: the battery went low during the test", "Batt. Low"})
        << QByteArray("2") << 5 << 5 << -1;
    QTest::newRow("ours till the battery is low ends at the low battery")
        << list({"0 00000000", "0 TL", "1..39/2 10000100", "41 11000100", "43 01000000"})
        << list({"UPS self-test till battery low ended at the low battery after 43 s", "Batt. Low"})
        << QByteArray("2") << 43 << 43 << -1;
    // The reply at 5 has lost the test bit while the mains is still failed. The first failed reply
    // was at 1, so 4 s are spent: 120 - 4 = 116, and the closing tick makes 115.
    QTest::newRow("a real outage ends it: counted from its first failed reply")
        << list({"0 00000000", "0 T", "1 10000100", "3 10000100", "5 10000000"})
        << list({"UPS self-test (10 s) ended by a mains failure after 5 s", "AC fail"})
        << QByteArray("1") << 5 << 5 << 115;
    QTest::newRow("no test: the mains bit is acted on at once")
        << list({"0 00000000", "1 10000000"}) << list({"AC fail"}) << QByteArray("1") << 1 << 1
        << 119;
    // Nine replies without the test bit or a failure go by after the command, so the failure at 19
    // gets the full 120 s.
    QTest::newRow("a test the UPS never took up holds nothing")
        << list({"0 00000000", "0 T", "1..17/2 00000000", "19 10000000"}) << list({"AC fail"})
        << QByteArray("1") << 19 << 19 << 119;
    QTest::newRow("a test command that did not go out holds nothing")
        << list({"0 00000000", "0 closed", "0 T", "1 10000000"}) << list({"AC fail"})
        << QByteArray("1") << 1 << 1 << 119;
    QTest::newRow("a test sent during an outage holds nothing")
        << list({"0 00000000", "1 10000000", "2 T", "3 10000100", "5 11000100"})
        << list({"AC fail", "Batt. Low"}) << QByteArray("12") << 1 << 1 << 20;
}

void TestFailureHold::aTestThatDoesNotEndIsBounded_data()
{
    addColumns();
    // The reply at 29 is still held and the one at 31 is the first past 30 s. Counted from the
    // failure at 1, 30 s are spent, which leaves 90, then 89.
    QTest::newRow("ours of 10 s, still under way past 30 s")
        << list({"0 00000000", "0 T", "1..31/2 10000100"})
        << list({"UPS self-test (10 s) still under way after 31 s: what the UPS reports "
                 "is acted on again",
                 "AC fail"})
        << QByteArray("1") << 31 << 31 << 89;
    // The battery is low from 3 on. At 13 exactly 10 s have passed and the hold still stands; the
    // reply at 15 makes it 12 s and is acted on.
    QTest::newRow("a low battery waits 10 s for the test to end")
        << list({"0 00000000", "0 T", "1 10000100", "3..15/2 11000100"})
        << list({"UPS self-test (10 s) failed: the battery is low and the test has not "
                 "ended after 12 s, so that is acted on",
                 "AC fail", "Batt. Low"})
        << QByteArray("12") << 15 << 15 << 20;
    // The fault is logged as "Batt. Low" too, but the low-battery bit is clear, so the time is not
    // cut to 20: 120 - 14 - 1 = 105.
    QTest::newRow("a UPS fault waits 10 s for the test to end")
        << list({"0 00000000", "0 T", "1 10000100", "3..15/2 10010100"})
        << list({"UPS self-test (10 s) failed: the UPS reports a fault and the test has not "
                 "ended after 12 s, so that is acted on",
                 "AC fail", "Batt. Low"})
        << QByteArray("12") << 15 << 15 << 105;
    // The bound is 120 - 20 = 100 s, so the reply at 101 is the first one past it. From the
    // failure at 1 that leaves 20, then 19.
    QTest::newRow("till the battery is low: held for the battery time less the low time")
        << list({"0 00000000", "0 TL", "1..101/2 10000100"})
        << list({"UPS self-test till battery low still under way after 101 s: what the "
                 "UPS reports is acted on again",
                 "AC fail"})
        << QByteArray("1") << 101 << 101 << 19;
    QTest::newRow("the link lost during it")
        << list({"0 00000000", "0 T", "1 10000100", "3 10000100", "7 lost"})
        << list({"UPS self-test (10 s): the UPS stopped answering during the test", "AC fail"})
        << QByteArray("1") << 7 << 7 << 113;
}

void TestFailureHold::theOnBatteryDelay_data()
{
    addColumns();
    QTest::newRow("a 3 s blip leaves one log line")
        << list({"0 00000000", "1 10000000", "3 10000000", "4 00000000"})
        << list({"Mains failed for 3 s, less than the on-battery delay of 5 s: nothing done"})
        << QByteArray() << -1 << -1 << -1;
    // The delay runs out at 6 with 5 s already spent, leaving 115. Five ticks up to 11 and the
    // closing one bring it to 109.
    QTest::newRow("a 10 s failure is acted on 5 s late, its count as from its start")
        << list({"0 00000000", "1..5/2 10000000", "6 tick", "7..11/2 10000000"})
        << list({"AC fail"}) << QByteArray("1") << 6 << 6 << 109;
    QTest::newRow("a low battery ends the delay at once")
        << list({"0 00000000", "1 10000000", "3 11000000"}) << list({"AC fail", "Batt. Low"})
        << QByteArray("12") << 3 << 3 << 20;
    QTest::newRow("a UPS fault with the failure: no delay")
        << list({"0 00000000", "1 10010000"}) << list({"AC fail", "Batt. Low"}) << QByteArray("12")
        << 1 << 1 << 119;
    // The resumed count has 50 s left and goes on without waiting out the delay. Neither a log
    // line nor a record is added for it.
    QTest::newRow("a count kept from an earlier run goes on at once")
        << list({"0 resumed", "0 10000000"}) << list({}) << QByteArray() << 0 << 0 << 49;
    QTest::newRow("a link lost during the delay ends it")
        << list({"0 00000000", "1 10000000", "3 lost"}) << list({"AC fail"}) << QByteArray("1") << 3
        << 3 << 117;
    QTest::newRow("a test's trip to the battery is no blip")
        << list({"0 00000000", "1 T", "2 10000100", "4 00000000"})
        << list({"UPS self-test (10 s) passed after 3 s"}) << QByteArray() << -1 << -1 << -1;
}

void TestFailureHold::theEndOfADelayedCountIsWhereTheFailurePutsIt()
{
    // The same 30 s failure, with and without the delay, polled every 2 s.
    const QStringList failure = list({"0 00000000", "1..29/2 10000000"});
    // Both fixtures are alive together and share the global settings; building the second one
    // resets them and writes the same values, so the first is not disturbed.
    Fixture prompt(0);
    play(prompt, failure);
    Fixture delayed(5);
    play(delayed, list({"0 00000000", "1..5/2 10000000", "6 tick", "7..29/2 10000000"}));
    // Without this check two countdowns that never started would compare equal below. At second 30
    // the prompt one has ticked 29 times from 120, and the delayed one 24 times from 115: both
    // stand at 91.
    QVERIFY(prompt.countdown.running());
    QCOMPARE(delayed.countdown.secondsLeft(), prompt.countdown.secondsLeft());
    QCOMPARE(delayed.countdown.secondsCounted(), prompt.countdown.secondsCounted());
}

void TestFailureHold::everyCountdownDecisionLogsItsRule()
{
    // The messages are debug output, so the category has to be switched on, and each expected text
    // registered, before the timeline plays. Qt Test fails the function if a registered message
    // does not appear.
    QLoggingCategory::setFilterRules(QStringLiteral("kestrel.power.debug=true"));
    QTest::ignoreMessage(QtDebugMsg, "mains failure held: on-battery delay of 5 s");
    QTest::ignoreMessage(
        QtDebugMsg, "countdown started: mains failed for the on-battery delay: acted on, the delay "
                    "spent");
    QTest::ignoreMessage(QtDebugMsg, "countdown stopped: mains normal");
    Fixture f(5);
    play(f, list({"0 00000000", "1..5/2 10000000", "6 tick", "7 10000000", "9 00000000"}));
    // Filter rules hold for the whole process, so they are cleared again for whatever runs next.
    QLoggingCategory::setFilterRules(QString());
}

QTEST_GUILESS_MAIN(TestFailureHold)
#include "test_failurehold.moc"
