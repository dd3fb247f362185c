/*
 * Drives the dialer through whole calls on a fake serial line and checks the bytes written, the
 * status texts, the beeps and the state of the port. A Rig joins the dialer to a fake line and a
 * hand-fired wait, so a minute of waiting takes no time and the steps run synchronously in the
 * order the test makes them. The phone number, modem port and language come from the global
 * module1(), which init() fills before a test builds its Rig. Tests either step a dial by hand
 * with send() and wait.fire(), or hand a list of modem answers to Rig::play(), which runs the dial
 * to its end.
 */
#include "FakeWaitTimer.h"
#include "support/FakeSerialLine.h"

#include "common/Module1.h"
#include "common/PowerState.h"
#include "common/StringTable.h"
#include "dialer/Dialer.h"
#include "mainmodel/DialerView.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "platform/SerialLine.h"

#include <QTest>

using namespace std::chrono_literals;
namespace C = MainControl;

namespace {

// Must match the number that init() stores. The trailing semicolon returns a Hayes modem to
// command mode after dialling, which is why an OK can arrive while the call is still ringing.
const QByteArray Command = "ATDT6601234;\r";
const QByteArray Echo = Command; // a modem with echo on sends the command back
const QByteArray HangUp = "ATH\r";

// Result lines as a Hayes modem frames them.
QByteArray result(const char *word)
{
    // The frame matters to the expected status texts: Echo + result("OK") is
    // "ATDT6601234;\r\r\nOK\r\n", which reads "ATDT6601234; OK" once runs of white space shrink to
    // one blank.
    return QByteArray("\r\n") + word + "\r\n";
}

// The dialer on a fake modem line and a wait the test ends by hand, with everything it
// shows in the status line and every beep.
struct Rig
{
    // Declaration order counts: the dialer is built from power, line and wait, and the view from
    // main.controls and the dialer, so each must stand below what it uses. Members are destroyed
    // in reverse, so the dialer goes before the objects it was given.
    MainState main;
    PowerState power;
    FakeSerialLine line = FakeSerialLine::closedModemLine();
    FakeWaitTimer wait;
    Dialer dialer{power, line, &wait};
    DialerView view{main.controls, dialer};
    QStringList statuses;
    int beeps = 0;

    // The lambdas capture this, so a Rig has to stay where it was built. Recording starts after
    // the view exists, and statuses therefore holds the texts in the order the view set them.
    Rig()
    {
        QObject::connect(main.controls.textSignal(C::Label13), &ControlTextSignal::textChanged,
                         &dialer, [this] { statuses << main.controls.text(C::Label13); });
        QObject::connect(&dialer, &Dialer::beepRequested, &dialer, [this] { ++beeps; });
    }

    void send(const QByteArray &bytes) { dialer.receive(SerialLine::comEvReceive, bytes); }

    // Plays the modem: answers attempt n with answers[n] (pieces split at '|' arrive one
    // by one; an empty answer is silence), answers each hang-up as a modem with echo on
    // does, and otherwise lets the running wait run out.
    void play(const QByteArrayList &answers)
    {
        // Both counters are compared with the number of matching writes so far. After the second
        // dial command the count is 2 while answered is 1, which shows that an attempt is still
        // owed its answer.
        int answered = 0;
        qsizetype hangUpsAnswered = 0;
        // The guard turns a dial that never ends into a failure at the last check instead of a
        // hang.
        for (int guard = 0; guard < 100 && dialer.dialling(); ++guard) {
            if (line.writes.count(Command) > answered) {
                // value() gives an empty array past the end of the list, so attempts without an
                // entry meet silence. Splitting an empty answer yields one empty piece, which is
                // skipped. The loop runs over the list that split() returns, which does not depend
                // on the temporary it was cut from.
                for (const QByteArray &piece : answers.value(answered++).split('|'))
                    if (!piece.isEmpty())
                        send(piece);
                // Go round again before firing the wait, because the answer may have ended the
                // attempt and written a hang-up that has to be answered first.
                continue;
            }
            if (line.writes.count(HangUp) > hangUpsAnswered) {
                ++hangUpsAnswered;
                // This OK belongs to the hang-up and arrives during the pause. The expected lists
                // hold no text for it, so a dialer that took it for a dial result would fail the
                // comparison.
                send(HangUp + '\r' + result("OK"));
                continue;
            }
            // With nothing left to answer, only the running wait can move the dial on, so a dial
            // in progress without a wait is an error. A failed QVERIFY returns from play() alone;
            // the calling test goes on, already marked as failed.
            QVERIFY(wait.fire());
        }
        QVERIFY(!dialer.dialling());
    }
};

} // namespace

// Qt Test runs the private slots as tests. A slot named with _data supplies the rows for the slot
// of the same name, and init() and cleanup() run around each row, so rows do not inherit settings
// from one another.
class TestDialer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void confirmsTheEventBeforeDialling_data();
    void confirmsTheEventBeforeDialling();
    void callThatGoesThroughAtOnce();
    void resultWords_data();
    void resultWords();
    void numberInTheEchoIsNoResult();
    void noiseKeepsOnlyTheReplysTail_data();
    void noiseKeepsOnlyTheReplysTail();
    void dialCommand_data();
    void dialCommand();
    void noNumberTouchesNothing_data();
    void noNumberTouchesNothing();
    void portThatCannotBeUsed_data();
    void portThatCannotBeUsed();
    void nextDialClosesAPortLeftOpen();
    void tickDuringADialStartsNoSecondDial();
    void abortDuringADial_data();
    void abortDuringADial();
};

// The settings are global, so a test that needs another number, port or language changes them
// after this and before it dials.
void TestDialer::init()
{
    module1().Settings = SettingsRecord{};
    module1().Settings.PhoneNumber = QStringLiteral("6601234");
    module1().Settings[SettingsRecord::ModemPort] = 3;
    module1().LanguageOffset = 0;
}

// Runs after a failed test too, so a number or language set by one test does not reach the next.
void TestDialer::cleanup()
{
    module1().Settings = SettingsRecord{};
    module1().LanguageOffset = 0;
}

// Reasons 1, 2 and 3 stand for mains, battery and UPS. In most rows the other flags hold the
// opposite value, so looking at the wrong one gives the wrong answer: "mains back" has battery and
// UPS both failing and must still not dial.
void TestDialer::confirmsTheEventBeforeDialling_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("mainsFailed");
    QTest::addColumn<bool>("batteryLow");
    QTest::addColumn<bool>("upsFailed");
    QTest::addColumn<bool>("dials");

    QTest::newRow("mains still failed") << 0 << 1 << true << false << false << true;
    QTest::newRow("mains back") << 0 << 1 << false << true << true << false;
    QTest::newRow("battery still low") << 0 << 2 << false << true << false << true;
    QTest::newRow("battery normal again") << 0 << 2 << true << false << true << false;
    QTest::newRow("ups still failed") << 0 << 3 << false << false << true << true;
    QTest::newRow("ups normal again") << 0 << 3 << true << true << false << false;
    // The window's texts change with the language; the state does not.
    QTest::newRow("chinese, mains back") << 1000 << 1 << false << false << false << false;
    QTest::newRow("chinese, mains still failed") << 1000 << 1 << true << false << false << true;
    QTest::newRow("no reason armed") << 0 << 0 << true << true << true << false;
    QTest::newRow("unknown reason") << 0 << 4 << true << true << true << false;
}

void TestDialer::confirmsTheEventBeforeDialling()
{
    QFETCH(int, offset);
    QFETCH(int, reason);
    QFETCH(bool, mainsFailed);
    QFETCH(bool, batteryLow);
    QFETCH(bool, upsFailed);
    QFETCH(bool, dials);
    module1().LanguageOffset = int16_t(offset);
    Rig rig;
    rig.dialer.setConfirmationDelay();
    rig.dialer.arm(uint8_t(reason));
    // The power state arrives after arming, so tick() has to judge the state as it is now and not
    // as it was when the reason was armed.
    rig.power.update({mainsFailed, batteryLow, false, upsFailed});

    rig.dialer.tick();

    QCOMPARE(rig.dialer.dialling(), dials);
    QCOMPARE(rig.line.writes, dials ? QByteArrayList{Command} : QByteArrayList{});
    // One tick settles the matter: the timer is off afterwards whether the event was confirmed or
    // not.
    QVERIFY(!rig.dialer.timerEnabled());
}

// Beep, text 3, 21 s of ringing, text 4, the hang-up, 3 s, text 8 with the count, text 9,
// and the port closed.
void TestDialer::callThatGoesThroughAtOnce()
{
    Rig rig;
    QStringList trace; // "~" stands for a carriage return
    QObject::connect(
        rig.main.controls.textSignal(C::Label13), &ControlTextSignal::textChanged, &rig.dialer,
        [&] { trace << QStringLiteral("status ") + rig.main.controls.text(C::Label13); });
    QObject::connect(&rig.dialer, &Dialer::beepRequested, &rig.dialer,
                     [&] { trace << QStringLiteral("beep"); });
    // Adds a snapshot of everything written so far and the running wait, so the trace shows
    // between which texts a command went out. No running wait counts as 0 s.
    auto note = [&] {
        const QString wrote = QString::fromLatin1(rig.line.writes.join('|')).replace(u'\r', u'~');
        const double seconds = rig.wait.isActive() ? rig.wait.interval().count() / 1000.0 : 0.0;
        trace << QStringLiteral("wrote %1, waiting %2 s").arg(wrote).arg(seconds);
    };

    rig.dialer.Dial();
    QCOMPARE(rig.line.settings, QStringLiteral("9600,N,8,1"));
    QCOMPARE(rig.line.openAttempts, QList<int>{3});
    note();
    // The OK brings the reply text, the beep and the result text, and swaps the 60 s answer wait
    // for 21 s of ringing. No ATH may be written yet, which the next note() records.
    rig.send(Echo + result("OK"));
    note();
    QVERIFY(rig.wait.fire());
    note();
    // The modem's answer to the hang-up leaves no entry in the trace; the count and the final text
    // come only when the 3 s pause is fired.
    rig.send(HangUp + '\r' + result("OK"));
    QVERIFY(rig.wait.fire());

    const QStringList expected{
        QStringLiteral("wrote ATDT6601234;~, waiting 60 s"),
        QStringLiteral("status ATDT6601234; OK"),
        QStringLiteral("beep"),
        QStringLiteral("status Succeed"),
        QStringLiteral("wrote ATDT6601234;~, waiting 21 s"),
        QStringLiteral("status Hang up"),
        QStringLiteral("wrote ATDT6601234;~|ATH~, waiting 3 s"),
        QStringLiteral("status dialling times:1"),
        QStringLiteral("status Succeed"),
    };
    QCOMPARE(trace, expected);
    QVERIFY(!rig.dialer.dialling());
    QVERIFY(!rig.line.open);
    // Old input is discarded once for an attempt, and this dial needed just one.
    QCOMPARE(rig.line.discards, 1);
}

// Each row lists the modem's answers by attempt, the full sequence of status texts, the beeps, and
// whether the port stays open. Qt Test calls this before init() and before the test sets its
// language, so the texts are fetched with chineseText() and do not depend on the current offset.
void TestDialer::resultWords_data()
{
    QTest::addColumn<QByteArrayList>("answers");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<bool>("portLeftOpen");

    const QByteArray busy = Echo + result("BUSY") + result("OK");
    const QByteArray ok = Echo + result("OK");
    const QString busyShown = QStringLiteral("ATDT6601234; BUSY OK");
    const QString okShown = QStringLiteral("ATDT6601234; OK");
    // The test runs in Chinese, where texts 3 and 9 differ.
    const QString busyText = chineseText(TextId::LineBusy);
    const QString succeedText = chineseText(TextId::DialSucceededHangingUp);
    const QString hangUpText = chineseText(TextId::HangUp);
    const QString voidNumberText = chineseText(TextId::VoidPhoneNumber);
    const QString noToneText = chineseText(TextId::NoDialTone);
    const QString cannotDialText = chineseText(TextId::CannotDial);
    const QString throughText = chineseText(TextId::DialSucceeded);
    const QString giveUpText = chineseText(TextId::GiveUpDialing);
    const auto attempts = [](int n) {
        return chineseText(TextId::DiallingTimes) + QString::number(n);
    };

    // Three texts for each of four attempts and one closing text make 13. BUSY beeps once an
    // attempt, hence 4 beeps, and no fifth dial command follows.
    QTest::newRow("busy four times, then give up")
        << QByteArrayList{busy, busy, busy, busy}
        << QStringList{busyShown,   busyText,    attempts(1), busyShown,   busyText,
                       attempts(2), busyShown,   busyText,    attempts(3), busyShown,
                       busyText,    attempts(4), giveUpText}
        << 4 << false;
    // BUSY wins over an OK that stands before it in the same reply. One beep comes from the busy
    // attempt and one from the call that goes through.
    QTest::newRow("busy reported after the ok")
        << QByteArrayList{Echo + result("OK") + result("BUSY"), ok}
        << QStringList{QStringLiteral("ATDT6601234; OK BUSY"),
                       busyText,
                       attempts(1),
                       okShown,
                       succeedText,
                       hangUpText,
                       attempts(2),
                       throughText}
        << 2 << false;
    QTest::newRow("no carrier, then through")
        << QByteArrayList{Echo + result("NO CARRIER"), ok}
        << QStringList{QStringLiteral("ATDT6601234; NO CARRIER"),
                       voidNumberText,
                       attempts(1),
                       okShown,
                       succeedText,
                       hangUpText,
                       attempts(2),
                       throughText}
        << 1 << false;
    // The list constructor makes four copies of the same answer. A missing dial tone is a result
    // without any OK behind it, and it does not beep.
    QTest::newRow("no dial tone four times")
        << QByteArrayList(4, Echo + result("NO DIALTONE"))
        << QStringList{QStringLiteral("ATDT6601234; NO DIALTONE"),
                       noToneText,
                       attempts(1),
                       QStringLiteral("ATDT6601234; NO DIALTONE"),
                       noToneText,
                       attempts(2),
                       QStringLiteral("ATDT6601234; NO DIALTONE"),
                       noToneText,
                       attempts(3),
                       QStringLiteral("ATDT6601234; NO DIALTONE"),
                       noToneText,
                       attempts(4),
                       giveUpText}
        << 0 << false;
    QTest::newRow("through at the fourth attempt")
        << QByteArrayList{busy, Echo + result("NO CARRIER"), Echo + result("NO DIALTONE"), ok}
        << QStringList{busyShown,
                       busyText,
                       attempts(1),
                       QStringLiteral("ATDT6601234; NO CARRIER"),
                       voidNumberText,
                       attempts(2),
                       QStringLiteral("ATDT6601234; NO DIALTONE"),
                       noToneText,
                       attempts(3),
                       okShown,
                       succeedText,
                       hangUpText,
                       attempts(4),
                       throughText}
        << 2 << false;
    // When the answer wait runs out the dial ends at once: no hang-up, no attempt count and no
    // retry, although attempts are left.
    QTest::newRow("silence: no hang-up, port left open")
        << QByteArrayList{QByteArray()} << QStringList{cannotDialText} << 0 << true;
    QTest::newRow("echo only, then silence")
        << QByteArrayList{Echo} << QStringList{QStringLiteral("ATDT6601234;"), cannotDialText} << 0
        << true;
    // BUSY counts only together with an OK. Alone it is shown but neither beeps nor hangs up, and
    // the attempt ends like silence.
    QTest::newRow("busy without ok is no result")
        << QByteArrayList{Echo + result("BUSY")}
        << QStringList{QStringLiteral("ATDT6601234; BUSY"), cannotDialText} << 0 << true;
    QTest::newRow("no answer is no result")
        << QByteArrayList{Echo + result("NO ANSWER")}
        << QStringList{QStringLiteral("ATDT6601234; NO ANSWER"), cannotDialText} << 0 << true;
    QTest::newRow("echo off") << QByteArrayList{result("OK")}
                              << QStringList{QStringLiteral("OK"), succeedText, hangUpText,
                                             attempts(1), throughText}
                              << 1 << false;
    // Every arrival shows the whole reply so far, so "NO CA" appears before "NO CARRIER". The
    // result word is found only in the joined pieces, not in a single arrival.
    QTest::newRow("words split across arrivals")
        << QByteArrayList{"ATDT66|01234;\r\r\nNO CA|RRIER\r\n", "ATDT6601234;\r|\r\nO|K\r\n"}
        << QStringList{QStringLiteral("ATDT66"),
                       QStringLiteral("ATDT6601234; NO CA"),
                       QStringLiteral("ATDT6601234; NO CARRIER"),
                       voidNumberText,
                       attempts(1),
                       QStringLiteral("ATDT6601234;"),
                       QStringLiteral("ATDT6601234; O"),
                       okShown,
                       succeedText,
                       hangUpText,
                       attempts(2),
                       throughText}
        << 1 << false;
}

void TestDialer::resultWords()
{
    QFETCH(QByteArrayList, answers);
    QFETCH(QStringList, statuses);
    QFETCH(int, beeps);
    QFETCH(bool, portLeftOpen);
    // "Succeed" is two texts that read the same in English; in Chinese they differ.
    module1().LanguageOffset = 1000;
    Rig rig;

    rig.dialer.Dial();
    rig.play(answers);

    QCOMPARE(rig.statuses, statuses);
    QCOMPARE(rig.beeps, beeps);
    QCOMPARE(rig.line.open, portLeftOpen);
    // Every attempt but one the modem never answered is hung up.
    const qsizetype attempts = rig.line.writes.count(Command);
    // A row that leaves the port open ends with an attempt the modem gave no result for, and that
    // one is not hung up. With one silent attempt this expects 0 hang-ups; with four busy ones it
    // expects 4.
    QCOMPARE(rig.line.writes.count(HangUp), portLeftOpen ? attempts - 1 : attempts);
    QCOMPARE(rig.line.writes.size(),
             rig.line.writes.count(Command) + rig.line.writes.count(HangUp));
    QCOMPARE(rig.line.discards, attempts);
    // Retries reuse the open port: even four attempts open it once.
    QCOMPARE(rig.line.openAttempts, QList<int>{3});
}

// The number itself is "OK", so the echo "ATDTOK;" contains a result word. It is sent in two
// pieces that cut the word, so the dialer has to recognise its own echo across arrivals.
void TestDialer::numberInTheEchoIsNoResult()
{
    module1().Settings.PhoneNumber = QStringLiteral("OK");
    Rig rig;
    rig.dialer.Dial();
    QCOMPARE(rig.line.writes, QByteArrayList{"ATDTOK;\r"});

    rig.send("ATDTO");
    rig.send("K;\r");

    QCOMPARE(rig.beeps, 0);
    // Still the answer wait and not the ring time, so the echo did not count as a call going
    // through. The real result that follows must still be recognised.
    QCOMPARE(rig.wait.interval(), Dialer::AnswerTimeout);
    rig.send(result("NO DIALTONE"));
    QCOMPARE(rig.main.controls.text(C::Label13), LoadText(TextId::NoDialTone));
}

void TestDialer::noiseKeepsOnlyTheReplysTail_data()
{
    QTest::addColumn<QByteArrayList>("arrivals");
    QTest::addColumn<TextId>("resultText");

    // Bytes with no result word and no blank in them, so the status line shows them whole.
    QByteArray noise;
    while (noise.size() < 5 * Dialer::MaxReplyBytes)
        noise += "0123456789abcdef";
    QTest::newRow("noise in one arrival, then no carrier")
        << QByteArrayList{Echo, noise, result("NO CARRIER")} << TextId::VoidPhoneNumber;
    QByteArrayList pieces{Echo};
    // 61 shares no factor with the 16-byte pattern, so the cuts between arrivals fall at shifting
    // places in it.
    for (qsizetype at = 0; at < noise.size(); at += 61)
        pieces << noise.mid(at, 61);
    QTest::newRow("noise in small arrivals, then no dial tone")
        << (pieces << result("NO DIALTONE")) << TextId::NoDialTone;
    // The noise starts with "0123", so one byte too many pushes out the "0" and the status line
    // must begin with "123". There is no echo in this row.
    QTest::newRow("one byte past the kept length, then busy")
        << QByteArrayList{noise.left(Dialer::MaxReplyBytes + 1), result("BUSY") + result("OK")}
        << TextId::LineBusy;
}

void TestDialer::noiseKeepsOnlyTheReplysTail()
{
    QFETCH(QByteArrayList, arrivals);
    QFETCH(TextId, resultText);
    Rig rig;
    rig.dialer.Dial();
    QByteArray sent;
    for (const QByteArray &piece : arrivals) {
        rig.send(piece);
        sent += piece;
        // After a result the label holds the result text instead of modem bytes, so the comparison
        // below no longer applies.
        if (rig.line.writes.contains(HangUp))
            break;
        // The status line holds the newest bytes, never more than the kept length.
        const QString shown = rig.main.controls.text(C::Label13);
        // The expected text is cut from everything sent, whatever the sizes of the arrivals, so
        // one large arrival and many small ones have to leave the same tail.
        QCOMPARE(shown, QString::fromLatin1(sent.right(Dialer::MaxReplyBytes)).simplified());
    }

    // The word that ends the noise is still found in what was kept.
    QCOMPARE(rig.main.controls.text(C::Label13), LoadText(resultText));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(rig.line.writes, (QByteArrayList{Command, HangUp}));
}

void TestDialer::dialCommand_data()
{
    QTest::addColumn<QString>("phoneNumber");
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("plain") << "6601234" << QByteArray("ATDT6601234;\r");
    QTest::newRow("blanks around") << "  6601234 " << QByteArray("ATDT6601234;\r");
    QTest::newRow("blanks inside kept") << "660 1234" << QByteArray("ATDT660 1234;\r");
    QTest::newRow("dial modifiers kept") << "0,,6601234" << QByteArray("ATDT0,,6601234;\r");
    QTest::newRow("line end from a hand-edited file") << "6601234\r\n"
                                                      << QByteArray("ATDT6601234;\r");
    // Control characters are dropped, not replaced by a blank, so the rest stays in the one dial
    // command as "660ATZ".
    QTest::newRow("cr inside would start a second command")
        << "660\rATZ" << QByteArray("ATDT660ATZ;\r");
    // The literal is cut after each hex escape because such an escape takes in all hex digits that
    // follow; "\x1b12" would be read as a single character.
    QTest::newRow("tab, escape and delete") << "\t660\x1b"
                                               "12\x7f"
                                               "34"
                                            << QByteArray("ATDT6601234;\r");
    QTest::newRow("blank behind a control character") << "\t 6601234 \n"
                                                      << QByteArray("ATDT6601234;\r");
    QTest::newRow("c1 control") << QString::fromUtf8("660\u00851234")
                                << QByteArray("ATDT6601234;\r");
    // With nothing left to dial the result is empty, not a bare "ATDT;\r", so a caller can tell
    // that there is no number.
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("blanks only") << "   " << QByteArray();
    QTest::newRow("control characters only") << "\r\n\t" << QByteArray();
}

void TestDialer::dialCommand()
{
    QFETCH(QString, phoneNumber);
    QFETCH(QByteArray, command);
    QCOMPARE(Dialer::dialCommand(phoneNumber), command);
}

void TestDialer::noNumberTouchesNothing_data()
{
    QTest::addColumn<QString>("phoneNumber");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "    ";
    QTest::newRow("a line end") << "\r\n";
}

void TestDialer::noNumberTouchesNothing()
{
    QFETCH(QString, phoneNumber);
    module1().Settings.PhoneNumber = phoneNumber;
    Rig rig;
    rig.line.open = true; // left open by an earlier silent modem
    rig.main.controls.setText(C::Label13, QStringLiteral("Ready"));

    rig.dialer.Dial();

    QVERIFY(!rig.dialer.dialling());
    QVERIFY(rig.line.open);
    // The number is checked before a port left open is closed; with a usable number the same
    // Dial() would close and reopen it.
    QCOMPARE(rig.line.closes, 0);
    QVERIFY(rig.line.openAttempts.isEmpty());
    QVERIFY(rig.line.settings.isEmpty());
    QCOMPARE(rig.main.controls.text(C::Label13), QStringLiteral("Ready"));
}

// Port 4 is tried once and refused. Port 0 must be turned down before any attempt to open, which
// the empty list checks.
void TestDialer::portThatCannotBeUsed_data()
{
    QTest::addColumn<int>("modemPort");
    QTest::addColumn<QList<int>>("openAttempts");
    QTest::newRow("absent or in use") << 4 << QList<int>{4};
    // The line would stay on its previous port, perhaps the UPS's.
    QTest::newRow("no port chosen yet") << 0 << QList<int>{};
}

void TestDialer::portThatCannotBeUsed()
{
    QFETCH(int, modemPort);
    QFETCH(QList<int>, openAttempts);
    module1().Settings[SettingsRecord::ModemPort] = int16_t(modemPort);
    Rig rig;

    rig.dialer.Dial();

    QCOMPARE(rig.main.controls.text(C::Label13),
             QStringLiteral("Modem can't use appointed COM port."));
    QCOMPARE(rig.line.openAttempts, openAttempts);
    QVERIFY(!rig.line.open);
    QVERIFY(rig.line.writes.isEmpty());
    QVERIFY(!rig.dialer.dialling());
    QVERIFY(!rig.wait.isActive());
}

void TestDialer::nextDialClosesAPortLeftOpen()
{
    Rig rig;
    rig.dialer.Dial();
    // One silent answer ends the first dial with the port still open, which is the state the
    // second Dial() has to clear up.
    rig.play({QByteArray()});
    QVERIFY(rig.line.open);

    rig.dialer.Dial();

    QCOMPARE(rig.line.closes, 1);
    QCOMPARE(rig.line.openAttempts, (QList<int>{3, 3}));
    QVERIFY(rig.line.open);
    QCOMPARE(rig.line.writes, (QByteArrayList{Command, Command}));
}

void TestDialer::tickDuringADialStartsNoSecondDial()
{
    Rig rig;
    rig.power.update({.mainsFailed = true});
    rig.dialer.setConfirmationDelay();
    rig.dialer.arm(1);
    rig.dialer.tick();
    QCOMPARE(rig.wait.started.size(), 1);

    // Armed again by the next replies while the modem is dialling and while it rings.
    rig.dialer.setTimerEnabled(true);
    // The tick is used up although a dial is running: the timer goes off and nothing else changes.
    rig.dialer.tick();
    QVERIFY(!rig.dialer.timerEnabled());
    rig.send(Echo + result("OK"));
    QCOMPARE(rig.wait.interval(), Dialer::RingTime);
    rig.dialer.setTimerEnabled(true);
    rig.dialer.tick();
    rig.dialer.Dial();

    QCOMPARE(rig.line.writes, QByteArrayList{Command});
    QCOMPARE(rig.line.openAttempts, QList<int>{3});
    // The two waits are the answer wait and the ringing. A third would mean that a tick or the
    // direct Dial() had restarted something.
    QCOMPARE(rig.wait.started.size(), 2);
    QCOMPARE(rig.main.controls.text(C::Label13), QStringLiteral("Succeed"));
    // play() counts from zero, so it first gives the old dial command an empty answer, which sends
    // nothing. Then it fires the ringing wait, answers the hang-up and fires the pause.
    rig.play({});
    QCOMPARE(rig.line.writes, (QByteArrayList{Command, HangUp}));

    // Once the dial is over the next confirmed tick dials again.
    rig.dialer.tick();
    // The reason armed at the start outlives the dial and the mains are still failed, so this tick
    // is confirmed without arming again.
    QCOMPARE(rig.line.writes.count(Command), 2);
}

// waitsEnded is how many waits run out before the abort. During the pause ATH has already been
// written and the abort must not send a second one; after a silent modem the dial is over, so the
// abort writes nothing and leaves the port open.
void TestDialer::abortDuringADial_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("waitsEnded");
    QTest::addColumn<QByteArrayList>("writes");
    QTest::addColumn<bool>("closes");

    QTest::newRow("modem dialling") << QByteArray() << 0 << QByteArrayList{Command, HangUp} << true;
    QTest::newRow("call ringing") << Echo + result("OK") << 0 << QByteArrayList{Command, HangUp}
                                  << true;
    QTest::newRow("pause after the hang-up")
        << Echo + result("BUSY") + result("OK") << 0 << QByteArrayList{Command, HangUp} << true;
    QTest::newRow("port left open by a silent modem")
        << QByteArray() << 1 << QByteArrayList{Command} << false;
}

void TestDialer::abortDuringADial()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, waitsEnded);
    QFETCH(QByteArrayList, writes);
    QFETCH(bool, closes);
    Rig rig;
    rig.dialer.Dial();
    if (!answer.isEmpty())
        rig.send(answer);
    for (int i = 0; i < waitsEnded; ++i)
        QVERIFY(rig.wait.fire());
    // A copy taken before the abort, to show that aborting puts no text of its own in the status
    // line.
    const QStringList shown = rig.statuses;

    rig.dialer.abortDial();

    QCOMPARE(rig.line.writes, writes);
    QCOMPARE(rig.line.open, !closes);
    QVERIFY(!rig.dialer.dialling());
    QVERIFY(!rig.wait.isActive());
    QCOMPARE(rig.statuses, shown);
    // Nothing of the dial is left to run.
    rig.send(Echo + result("OK"));
    // The beep can only stem from the answer sent before the abort. Both answers that beep, the
    // plain OK and BUSY with its OK, contain "OK", so they expect 1 and the late reply above must
    // add none.
    QCOMPARE(rig.beeps, answer.contains("OK") ? 1 : 0);
    QCOMPARE(rig.line.writes, writes);
}

// Needs no GUI, since the status line is read from the control state. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDialer)
#include "test_dialer.moc"
