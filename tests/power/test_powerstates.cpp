// The four status bits turned into the state labels, logged and recorded once per
// change from normal to failed, with the countdown and the dialer armed.
#include "support/FakeSerialLine.h"
#include "support/PowerStepRig.h"

#include "common/Colours.h"
#include "common/Module1.h"
#include "common/PowerState.h"
#include "common/StringTable.h"
#include "dialer/Dialer.h"
#include "mainmodel/LinkView.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "mainmodel/PowerStateView.h"
#include "power/Countdown.h"
#include "power/PowerStateDetector.h"
#include "upslink/ReplyDecoder.h"
#include "upslink/SerialCommandSink.h"
#include "upslink/UpsLink.h"

#include <QtTest>

#include <optional>

namespace {

namespace C = MainControl;

// Joins the rig's detector, countdown, dialer and log folder to a window state and its view. The
// base is built before the constructor body runs, so the dial options reach Module1 after the
// detector and dialer exist, and the cases count on their being read at the step itself. The view
// refers to state and power, so state has to stay declared above it.
struct Fixture : PowerStepRig
{
    explicit Fixture(int16_t dialOptions = 0)
    {
        // The reset comes before the option is stored, as it would wipe it otherwise.
        module1() = Module1{};
        module1().Settings[SettingsRecord::DialOptions] = dialOptions;
    }
    // Module1 is shared by the whole process, so settings left behind would reach the next row or
    // case.
    ~Fixture() { module1() = Module1{}; }

    QByteArray log() const { return readFileBytes(folder.filePath(QStringLiteral("System.log"))); }
    QByteArray records() const
    {
        return readFileBytes(folder.filePath(QStringLiteral("DateRec.rec")));
    }
    QString text(const ControlName &name) const { return state.controls.text(name); }
    ColourValue colour(const ControlName &name) const { return state.controls.colour(name); }

    MainState state;
    PowerStateView view{state, power};
};

// The status bits of a status reply whose characters 39..42 are `chars`.
UpsStatusBits bitsOf(const QString &chars)
{
    // The fixed text before `chars` is 38 characters long, which puts the four bits at 39 to 42.
    // They stand, in order, for mains failed, battery low, bypass and UPS fault; the four digits
    // after them stay 0. Going through the real decoder means the cases also cover how a character
    // becomes a flag.
    return ReplyDecoder::readStatus(QStringLiteral("(220.0 000.0 219.5 045 50.0 2.25 25.0 ") +
                                    chars + QStringLiteral("0000\r"))
        .status;
}

} // namespace

// Each case builds its own fixture, so its first reply meets a detector with no history. That
// matters for logging, where a failure already present in the first reply counts as the starting
// state and not as a change.
class TestPowerStates : public QObject
{
    Q_OBJECT
private slots:
    void eventsAreLoggedOnChangeOnly_data();
    void eventsAreLoggedOnChangeOnly();
    void batteryLowWithMainsNormalKeepsCountingReady();
    void dialReasonFollowsTheDialOptions_data();
    void dialReasonFollowsTheDialOptions();
    void labelsShowEachBit_data();
    void labelsShowEachBit();
    void warningLineOne_data();
    void warningLineOne();
    void aLostLinkKeepsTheLastWarning();
    void theCountdownRunsOnlyWhileMainsFailed_data();
    void theCountdownRunsOnlyWhileMainsFailed();
};

void TestPowerStates::eventsAreLoggedOnChangeOnly_data()
{
    // One fixture takes all the replies of a row in order, so an entry depends on the reply before
    // it as well as on the bits themselves.
    QTest::addColumn<QStringList>("replies"); // bits 7..4 of each decoded reply
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QString>("codes"); // record codes in file order

    QTest::newRow("failed in the first reply: shown, not logged")
        << QStringList{QStringLiteral("1000"), QStringLiteral("1000")} << QStringList{} << "";
    QTest::newRow("normal, fail: one entry")
        << QStringList{QStringLiteral("0000"), QStringLiteral("1000")}
        << QStringList{QStringLiteral("AC fail")} << "1";
    QTest::newRow("a long failure logs once")
        << QStringList{QStringLiteral("0000"), QStringLiteral("1000"), QStringLiteral("1000"),
                       QStringLiteral("1000"), QStringLiteral("1000")}
        << QStringList{QStringLiteral("AC fail")} << "1";
    // The first failure is just the starting state, the normal reply clears it, and the third
    // reply is then a change from normal to failed, which gives the one entry. The fourth repeats
    // it and adds nothing.
    QTest::newRow("fail, normal, fail logs the second failure once")
        << QStringList{QStringLiteral("1000"), QStringLiteral("0000"), QStringLiteral("1000"),
                       QStringLiteral("1000")}
        << QStringList{QStringLiteral("AC fail")} << "1";
    QTest::newRow("two failures, two entries")
        << QStringList{QStringLiteral("0000"), QStringLiteral("1000"), QStringLiteral("0000"),
                       QStringLiteral("1000")}
        << QStringList{QStringLiteral("AC fail"), QStringLiteral("AC fail")} << "11";
    QTest::newRow("battery low") << QStringList{QStringLiteral("0000"), QStringLiteral("0100")}
                                 << QStringList{QStringLiteral("Batt. Low")} << "2";
    QTest::newRow("a UPS fault has the battery's text and code")
        << QStringList{QStringLiteral("0000"), QStringLiteral("0001")}
        << QStringList{QStringLiteral("Batt. Low")} << "2";
    QTest::newRow("bypass is no event")
        << QStringList{QStringLiteral("0000"), QStringLiteral("0010")} << QStringList{} << "";
    QTest::newRow("mains and battery at once, in that order")
        << QStringList{QStringLiteral("0000"), QStringLiteral("1100")}
        << QStringList{QStringLiteral("AC fail"), QStringLiteral("Batt. Low")} << "12";
    // The characters 2, @ and space are not 1, so mains, battery and bypass read as normal. The
    // last character sets the UPS fault, which logs with the battery's text and code.
    QTest::newRow("a character other than 1 is normal")
        << QStringList{QStringLiteral("0000"), QStringLiteral("2@ 1")}
        << QStringList{QStringLiteral("Batt. Low")} << "2";
}

void TestPowerStates::eventsAreLoggedOnChangeOnly()
{
    QFETCH(QStringList, replies);
    QFETCH(QStringList, logged);
    QFETCH(QString, codes);
    Fixture f;
    for (const QString &bits : replies)
        f.detector.powerStateStep(bitsOf(bits));

    // An entry is a quote, a line feed, the time and text, a closing quote and CRLF. The time is
    // the same for each reply because the rig's clock stands still, and its hour has no leading
    // zero.
    QByteArray expectedLog;
    for (const QString &line : logged)
        expectedLog += "\"\n2002-01-24 9:05:07 " + line.toLatin1() + "\"\r\n";
    QCOMPARE(f.log(), expectedLog);
    // A record keeps the date, the hour in two digits and a one-character code, so 9:05:07 becomes
    // 09. Codes are compared in file order, which also fixes mains before battery when both fail
    // in one reply.
    QByteArray expectedRecords;
    for (QChar code : codes)
        expectedRecords += QByteArray("\"\n2002-01-24 09 ") + char(code.toLatin1()) + "\"\r\n";
    QCOMPARE(f.records(), expectedRecords);
}

// A low battery switches the countdown's timer on even with mains normal, but the step sets the
// counters back to zero, so nothing builds up towards a shutdown.
void TestPowerStates::batteryLowWithMainsNormalKeepsCountingReady()
{
    Fixture f;
    // Nonzero counters are put in first, so the zeros checked below prove that the step cleared
    // them and not merely that nothing had been counted.
    f.countdown.restoreCounters({12, 3});
    f.detector.powerStateStep(bitsOf(QStringLiteral("0100")));
    QCOMPARE(f.text(C::lblBatt), QStringLiteral("Low"));
    QCOMPARE(f.colour(C::lblBatt), ColourRed);
    QCOMPARE(f.text(C::lblAc), QStringLiteral("Normal"));
    QVERIFY(f.countdown.timerEnabled());
    QCOMPARE(f.text(C::Label13), QStringLiteral("Ready"));
    QCOMPARE(f.countdown.counters().countdownTick, 0);
    QCOMPARE(f.countdown.counters().alertTick, 0);
    // Mains back and nothing else failing: the countdown stops.
    f.detector.powerStateStep(bitsOf(QStringLiteral("0000")));
    // The timer goes off once neither mains nor battery is failing, so this second step is needed
    // to show that the first one did not leave it running for good.
    QVERIFY(!f.countdown.timerEnabled());
}

void TestPowerStates::dialReasonFollowsTheDialOptions_data()
{
    // The option is read as decimal digits: hundreds for mains, tens for battery, units for the
    // UPS. A digit has to be exactly 1 to arm its event. For 10 with bits 0100 the tens digit is 1
    // and the battery is low, so the reason is 2; with bits 1000 the hundreds digit is 0 and
    // nothing is armed.
    QTest::addColumn<int>("dialOptions");
    QTest::addColumn<QString>("bits");
    QTest::addColumn<int>("reason"); // 0: not armed

    // When several armed events come in one reply, the later one in the order mains, battery, UPS
    // decides: 1100 gives 2 and 1101 gives 3.
    QTest::newRow("111, mains and battery: the battery wins") << 111 << "1100" << 2;
    QTest::newRow("111, all three: the UPS wins") << 111 << "1101" << 3;
    QTest::newRow("100, mains") << 100 << "1000" << 1;
    QTest::newRow("100, battery only") << 100 << "0100" << 0;
    QTest::newRow("10, battery") << 10 << "0100" << 2;
    QTest::newRow("10, mains only") << 10 << "1000" << 0;
    QTest::newRow("1, UPS") << 1 << "0001" << 3;
    QTest::newRow("1, battery only") << 1 << "0100" << 0;
    QTest::newRow("0, everything failed") << 0 << "1111" << 0;
    // 211 has 2 as its hundreds digit, so a mains failure arms nothing, although a test for a
    // nonzero digit would have let it through.
    QTest::newRow("211: hundreds must be exactly 1") << 211 << "1000" << 0;
}

void TestPowerStates::dialReasonFollowsTheDialOptions()
{
    QFETCH(int, dialOptions);
    QFETCH(QString, bits);
    QFETCH(int, reason);
    // The cast has to be written out, because braces refuse the narrowing from int to int16_t.
    Fixture f{int16_t(dialOptions)};
    f.detector.powerStateStep(bitsOf(bits));
    QCOMPARE(int(f.dialer.dialReason()), reason);
    // The dialer's timer must agree with the reason: on for 1 to 3, off for 0.
    QCOMPARE(f.dialer.timerEnabled(), reason != 0);
}

void TestPowerStates::labelsShowEachBit_data()
{
    QTest::addColumn<QString>("bits");
    QTest::addColumn<QStringList>("texts"); // lblAc, lblBatt, lblBattIn, lblUps
    // Position i in this string, in the texts and in the label array of the test all mean the same
    // label, so the three orders must change together.
    QTest::addColumn<QString>("red");       // which of the four are red, as 0/1
    QTest::newRow("all normal") << "0000"
                                << QStringList{QStringLiteral("Normal"), QStringLiteral("Normal"),
                                               QStringLiteral("On Line"), QStringLiteral("Normal")}
                                << "0000";
    QTest::newRow("all set") << "1111"
                             << QStringList{QStringLiteral("Fail"), QStringLiteral("Low"),
                                            QStringLiteral("By Pass"), QStringLiteral("Fail")}
                             << "1111";
    QTest::newRow("bypass only") << "0010"
                                 << QStringList{QStringLiteral("Normal"), QStringLiteral("Normal"),
                                                QStringLiteral("By Pass"), QStringLiteral("Normal")}
                                 << "0010";
}

void TestPowerStates::labelsShowEachBit()
{
    QFETCH(QString, bits);
    QFETCH(QStringList, texts);
    QFETCH(QString, red);
    Fixture f;
    f.detector.powerStateStep(bitsOf(bits));
    const ControlName *labels[] = {&C::lblAc, &C::lblBatt, &C::lblBattIn, &C::lblUps};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(f.text(*labels[i]), texts[i]);
        // A label is red when its bit is set and blue otherwise. For 0010 just the third label,
        // lblBattIn, is red.
        QCOMPARE(f.colour(*labels[i]), red[i] == u'1' ? ColourRed : ColourBlue);
    }
}

void TestPowerStates::warningLineOne_data()
{
    QTest::addColumn<QString>("bits");
    QTest::addColumn<std::optional<TextId>>("warning"); // unset: hidden
    // QTest checks the type of each value against its column, so the hidden case is a typed empty
    // optional and not a bare nullopt.
    const std::optional<TextId> hidden;
    QTest::newRow("normal") << "0000" << hidden;
    QTest::newRow("mains failed") << "1000" << std::optional(TextId::WarningAcFail);
    QTest::newRow("bypass") << "0010" << std::optional(TextId::WarningByPass);
    // Bypass takes precedence over a mains failure on this line, whichever bit comes first in the
    // reply.
    QTest::newRow("bypass and mains failed: still bypass")
        << "1010" << std::optional(TextId::WarningByPass);
    // A low battery turns its own label red but has no text on this line, so the line stays
    // hidden.
    QTest::newRow("battery low alone") << "0100" << hidden;
}

void TestPowerStates::warningLineOne()
{
    QFETCH(QString, bits);
    QFETCH(std::optional<TextId>, warning);
    Fixture f;
    f.detector.powerStateStep(bitsOf(bits));
    // The refresh is called by hand here; in the lost-link case below the link's polled signal
    // drives it.
    f.view.refreshWarningLine1();
    QCOMPARE(f.state.controls.visible(C::lblAlert[1]), warning.has_value());
    if (warning)
        QCOMPARE(f.text(C::lblAlert[1]), LoadText(*warning));
}

// Losing the link blanks the state labels and stops the countdown, but leaves the power flags as
// the last reply set them. The warning is worked out from those flags, so it stays up.
void TestPowerStates::aLostLinkKeepsTheLastWarning()
{
    Fixture f;
    FakeSerialLine line;
    SerialCommandSink commands(line);
    UpsLink link(line, commands);
    LinkView linkView(f.state, link.linkState());
    // The pieces are wired by signals: a decoded reply goes to the detector, each poll refreshes
    // the warning, and a lost link reaches both the labels and the countdown.
    QObject::connect(&link, &UpsLink::replyDecoded, &f.detector, &PowerStateDetector::replyDecoded);
    QObject::connect(&link, &UpsLink::polled, &f.view, &PowerStateView::refreshWarningLine1);
    QObject::connect(&link, &UpsLink::linkLost, &linkView, &LinkView::showLinkLost);
    QObject::connect(&link, &UpsLink::linkLost, [&f] { f.countdown.setTimerEnabled(false); });

    // A whole status reply with the mains bit set, fed in as if it had just arrived on the line.
    // It must start the countdown's timer, or the check that the lost link stops it would prove
    // nothing.
    link.receive(SerialLine::comEvReceive, "(220.0 000.0 219.5 045 50.0 2.25 25.0 10000000\r");
    QVERIFY(f.countdown.timerEnabled());
    // Four polls pass without a reply between them, which is enough for the link to count as lost.
    // The warning is refreshed on polls too, so it is also shown to survive that.
    for (int i = 0; i < 4; ++i)
        link.pollTick();

    QVERIFY(f.text(C::lblAc).isEmpty());
    QCOMPARE(f.colour(C::lblAc), ColourRed);
    QVERIFY(f.state.controls.visible(C::lblAlert[1]));
    QCOMPARE(f.text(C::lblAlert[1]), LoadText(TextId::WarningAcFail));
    QVERIFY(!f.countdown.timerEnabled());
    // The flags are untouched: the failure was not logged (first reply) and still is not.
    QVERIFY(f.log().isEmpty());
}

void TestPowerStates::theCountdownRunsOnlyWhileMainsFailed_data()
{
    QTest::addColumn<QStringList>("replies"); // bits 7..4, one countdown tick after each
    QTest::addColumn<bool>("running");
    // The full time is 2 minutes, or 120 s, and one tick on a mains failure leaves 119. With the
    // battery low as well, the first tick brings the time down to the 20 s low-battery life, not
    // to 19.
    QTest::addColumn<int>("secondsLeft"); // -1: none

    QTest::newRow("mains failed") << QStringList{QStringLiteral("0000"), QStringLiteral("1000")}
                                  << true << 119;
    QTest::newRow("mains failed, two ticks")
        << QStringList{QStringLiteral("1000"), QStringLiteral("1000")} << true << 118;
    QTest::newRow("mains failed and battery low")
        << QStringList{QStringLiteral("1100")} << true << 20;
    // The timer runs on these, but nothing is counted towards a shutdown.
    QTest::newRow("battery low, mains normal")
        << QStringList{QStringLiteral("0100")} << false << -1;
    QTest::newRow("UPS failed, mains normal") << QStringList{QStringLiteral("0001")} << false << -1;
    // The first reply is ticked and starts the count; the second switches the timer off, so no
    // tick follows and no time left is reported.
    QTest::newRow("mains back") << QStringList{QStringLiteral("1000"), QStringLiteral("0000")}
                                << false << -1;
}

void TestPowerStates::theCountdownRunsOnlyWhileMainsFailed()
{
    QFETCH(QStringList, replies);
    QFETCH(bool, running);
    QFETCH(int, secondsLeft);
    Fixture f;
    // These go in after the fixture is built, because its constructor resets Module1 and would
    // wipe them.
    module1().Settings[SettingsRecord::BattLifeMin] = 2;
    module1().Settings[SettingsRecord::LowBattLifeSec] = 20;
    // The first reply is stepped here and again as the loop's first pass. No tick lies between, so
    // the repeat costs no second: two replies of 1000 still give 118.
    f.detector.powerStateStep(bitsOf(replies[0]));
    QVERIFY2(!f.countdown.running(), "not before its first tick");
    for (const QString &bits : replies) {
        f.detector.powerStateStep(bitsOf(bits));
        // Stands in for the timer: a tick comes just when the timer would be firing.
        if (f.countdown.timerEnabled())
            f.countdown.tick();
    }
    QCOMPARE(f.countdown.running(), running);
    QCOMPARE(f.countdown.secondsLeft().value_or(-1), secondsLeft);
}

QTEST_GUILESS_MAIN(TestPowerStates)
#include "test_powerstates.moc"
