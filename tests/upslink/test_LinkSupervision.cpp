/*
 * Plays both the clock and the UPS for the supervised serial link: a test calls pollTick for each
 * poll and receive for whatever the device sends, so nothing waits on real time. The fixture's
 * fake line decides through openable which port numbers open, and records the attempts and the
 * bytes written. Results are read back from the control model, the needles, the count of losses,
 * the message boxes and, for hang-ups, System.log. The order of calls carries the meaning: a reply
 * counts for the ticks before it, and tests clear the recorded writes after their set-up so that
 * later counts cover only the step under test.
 */
#include "support/FakeClock.h"
#include "support/LinkFixture.h"
#include "support/TempProgramFolder.h"

#include "common/Colours.h"
#include "common/StringTable.h"
#include "mainmodel/MainCaptions.h"

#include "mainmodel/MainControlNames.h"
#include <QtTest>

#include <optional>

namespace C = MainControl;

using IntList = QList<int>;

// QtTest runs each private slot as a test, except that a slot ending in _data fills the table for
// its namesake, which then runs once per row. State does not pass between rows, as the test body
// builds a new LinkFixture each time.
class TestLinkSupervision : public QObject
{
    Q_OBJECT

private slots:
    void pollTickQueriesWithAFreshBuffer();
    void answersKeepTheLink_data();
    void answersKeepTheLink();
    void silenceLosesTheLinkEveryFourthTick();
    void lossPutsTheWindowAtRest();
    void firstReplyAfterALossClearsTheWarnings();
    void informationQueryOnlyOnARealChange();
    void captionsNeverTalkToTheUps();
    void openingThePort_data();
    void openingThePort();
    void anOpenPortIsTakenAsItIs();
    void aHangUpIsLogged();
    void aHungUpPortIsOpenedAgainWhenTheDeviceIsBack();
    void onlyAHangUpMakesThePollsReopen();
    void aPortThatFailedAtTheLoadIsRetriedAtEachPoll_data();
    void aPortThatFailedAtTheLoadIsRetriedAtEachPoll();
};

void TestLinkSupervision::pollTickQueriesWithAFreshBuffer()
{
    LinkFixture f;
    // Half a reply: it has its "(" but no closing "\r", so it waits in the receive buffer until
    // the tick throws it away.
    f.link.receive(SerialLine::comEvReceive, "(220.0 000.0 219.5");
    f.link.pollTick();

    QCOMPARE(f.link.pollCount(), 1);
    QVERIFY(f.link.rxBuffer().isEmpty());
    QVERIFY(f.text(C::Text3).isEmpty());
    QCOMPARE(f.line.writes, QList<QByteArray>{"Q1\r"});
    QCOMPARE(f.connectTextAtRefresh.size(), 1);

    // The rest of the interrupted reply no longer starts with "(".
    f.link.receive(SerialLine::comEvReceive, " 045 50.0 2.25 25.0 00000000\r(220.0 000.0 219.5 ");
    // The chunk ends the old reply with "\r" and then begins a new one that has no "\r" yet, so
    // neither half may be taken as a reading.
    QVERIFY(f.powerSteps.isEmpty());
}

void TestLinkSupervision::answersKeepTheLink_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("everyNthPoll");
    QTest::addColumn<bool>("lost");

    const QByteArray status = fixtureBytes("reply-example-status.bin");
    QTest::newRow("status every second poll") << status << 2 << false;
    QTest::newRow("information every third poll")
        << fixtureBytes("reply-example-information.bin") << 3 << false;
    // Four is the first spacing that fails: the reply is handed over after tick 4, and that tick
    // has already declared the loss. With a spacing of 3 the reply comes after tick 3, just in
    // time.
    QTest::newRow("status every fourth poll is too seldom") << status << 4 << true;
}

void TestLinkSupervision::answersKeepTheLink()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, everyNthPoll);
    QFETCH(bool, lost);

    LinkFixture f;
    for (int tick = 1; tick <= 40; ++tick) {
        // The tick comes before the reply, as on a real line where the answer follows the query.
        // Swapping the two would give the link one more tick of grace and change which rows lose
        // it.
        f.link.pollTick();
        if (tick % everyNthPoll == 0)
            f.link.receive(SerialLine::comEvReceive, reply);
    }
    QCOMPARE(f.linkLosses > 0, lost);
    // The caption is sampled at each refresh, so a loss that a later reply has already repaired
    // still shows up in this list.
    QCOMPARE(f.connectTextAtRefresh.contains(LoadText(TextId::NoConn)), lost);
}

void TestLinkSupervision::silenceLosesTheLinkEveryFourthTick()
{
    LinkFixture f;
    IntList lossTicks;
    for (int tick = 1; tick <= 12; ++tick) {
        // The loss counter is compared around each single tick, which gives the tick numbers and
        // not just a total of three.
        const int before = f.linkLosses;
        f.link.pollTick();
        if (f.linkLosses != before)
            lossTicks << tick;
    }
    QCOMPARE(lossTicks, (IntList{4, 8, 12}));
    // Tick 12 is itself a loss, and a loss starts the count again from 0. That restart is what
    // spaces the losses evenly at 4, 8 and 12.
    QCOMPARE(f.link.pollCount(), 0);
    // The warning-line refresh comes after the loss steps.
    QCOMPARE(f.connectTextAtRefresh[3], LoadText(TextId::NoConn));
}

void TestLinkSupervision::lossPutsTheWindowAtRest()
{
    LinkFixture f;
    f.line.open = true;
    // Both replies come first so that the window holds real values and a connected indicator;
    // otherwise the checks below could pass on a window that was at rest from the start.
    f.link.receive(SerialLine::comEvReceive, fixtureBytes("reply-example-information.bin"));
    f.link.receive(SerialLine::comEvReceive, fixtureBytes("reply-example-status.bin"));
    ControlModel &c = f.state.controls;
    // As a mains failure leaves them.
    c.setText(C::lblAc, QStringLiteral("Fail"));
    c.setColour(C::lblAc, ColourRed);
    c.setText(C::lblBatt, QStringLiteral("Normal"));
    c.setVisible(C::lblAlert[1], true);
    c.setVisible(C::lblAlert[2], true);
    const int32_t lastReply = f.link.lastReplyCount();
    f.line.writes.clear();

    QStringList order;
    // Connected only after the replies, so the list holds the movements of the loss alone.
    QObject::connect(&f.state.needles, &Needles::needleMoved,
                     [&](int i) { order << QStringLiteral("needle %1").arg(i); });
    // The lambda keeps a reference to the element of C::Label2, which outlives the loop. Looping
    // over copies would leave it dangling by the time the signal fires.
    for (const ControlName &value : C::Label2)
        QObject::connect(c.textSignal(value), &ControlTextSignal::textChanged,
                         [&order, &value] { order << value.toString(); });
    for (int i = 0; i < 4; ++i)
        f.link.pollTick();

    QCOMPARE(f.text(C::lblConnect), LoadText(TextId::NoConn));
    QCOMPARE(c.colour(C::lblConnect), ColourRed);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(f.text(C::Label7[i]), QStringLiteral("UnKnown"));
    for (const ControlName *name : {&C::lblAc, &C::lblBatt, &C::lblBattIn, &C::lblUps})
        QVERIFY(f.text(*name).isEmpty());
    // The loss empties the text of lblAc but leaves its colour: the red set above must still be
    // there, while lblBatt ends up blue.
    QCOMPARE(c.colour(C::lblAc), ColourRed);
    QCOMPARE(c.colour(C::lblBatt), ColourBlue);
    QCOMPARE(f.values(), QStringList(6, QStringLiteral("0")));
    // Rest is not zero for every needle, although all six value labels read "0": the first two
    // stand at 200 and the fifth at 30.
    QCOMPARE(f.needles(), (IntList{200, 200, 0, 0, 30, 0}));
    for (int i = 0; i < 6; ++i)
        QCOMPARE(f.state.needles.tip(i).x, float(f.state.needles.NeedleZeroX[i]));
    // Each needle moves before its own label is written, pair by pair, and not all the needles
    // first.
    QCOMPARE(order, (QStringList{QStringLiteral("needle 0"), QStringLiteral("Label2(0)"),
                                 QStringLiteral("needle 1"), QStringLiteral("Label2(1)"),
                                 QStringLiteral("needle 2"), QStringLiteral("Label2(2)"),
                                 QStringLiteral("needle 3"), QStringLiteral("Label2(3)"),
                                 QStringLiteral("needle 4"), QStringLiteral("Label2(4)"),
                                 QStringLiteral("needle 5"), QStringLiteral("Label2(5)")}));
    QCOMPARE(f.text(C::Label13), LoadText(TextId::Ready));
    QCOMPARE(f.linkLosses, 1);
    QCOMPARE(f.link.pollCount(), 0);
    // The loss resets pollCount but not the count noted at the last reply, so the two may differ
    // until the next reply brings them together.
    QCOMPARE(f.link.lastReplyCount(), lastReply);
    // The indicator was still blue when it changed: the warnings stay, "MD" goes out.
    QVERIFY(c.visible(C::lblAlert[1]));
    QVERIFY(c.visible(C::lblAlert[2]));
    QCOMPARE(f.writesOf("MD\r"), 1);
}

void TestLinkSupervision::firstReplyAfterALossClearsTheWarnings()
{
    LinkFixture f;
    for (int i = 0; i < 4; ++i)
        f.link.pollTick();
    ControlModel &c = f.state.controls;
    c.setVisible(C::lblAlert[1], true);
    // Drops the four "Q1" queries and whatever the loss itself sent, so the exact list below
    // belongs to one tick and one reply.
    f.line.writes.clear();

    f.link.pollTick();
    // Even the overload line that this very reply shows.
    f.link.receive(SerialLine::comEvReceive,
                   makeStatusReply("220.0", "220.0", "120", "50.0", "2.25", "25.0"));

    QVERIFY(!c.visible(C::lblAlert[1]));
    QVERIFY(!c.visible(C::lblAlert[2]));
    // "Q1" comes from the tick and "MD" from the reply, which turns the indicator back to
    // connected.
    QCOMPARE(f.line.writes, (QList<QByteArray>{"Q1\r", "MD\r"}));
    QCOMPARE(f.text(C::lblConnect), LoadText(TextId::Conn));
    QCOMPARE(c.colour(C::lblConnect), ColourBlue);
    QCOMPARE(f.link.lastReplyCount(), f.link.pollCount());
}

void TestLinkSupervision::informationQueryOnlyOnARealChange()
{
    LinkFixture f;
    for (int i = 0; i < 3; ++i) {
        f.link.pollTick();
        f.link.receive(SerialLine::comEvReceive, fixtureBytes("reply-example-status.bin"));
    }
    // Only the first of the three replies changes the indicator, and with it comes the single
    // "MD". The other two find it connected already.
    QCOMPARE(f.writesOf("MD\r"), 1);
    QCOMPARE(f.writesOf("Q1\r"), 3);
}

void TestLinkSupervision::captionsNeverTalkToTheUps()
{
    LinkFixture f;
    f.connectLink();
    f.line.writes.clear();

    // A change of language writes the indicator's caption over "Conn".
    module1().LanguageOffset = 1000;
    ApplyMainCaptions(f.state);
    // The captions are applied once in each direction, and neither pass may write to the line. The
    // offset is set through module1() and not the fixture, so it is put back here and not left at
    // 1000.
    module1().LanguageOffset = 0;
    ApplyMainCaptions(f.state);
    QVERIFY(f.line.writes.isEmpty());

    // The next reply draws the indicator again from the link, and asks nothing either.
    f.connectLink();
    QCOMPARE(f.text(C::lblConnect), LoadText(TextId::Conn));
    QCOMPARE(f.state.controls.colour(C::lblConnect), ColourBlue);
    QVERIFY(f.line.writes.isEmpty());
}

void TestLinkSupervision::openingThePort_data()
{
    // Port 0 means a search from COM1 to COM4 that stops at the first port to open; another number
    // is tried alone, with no fallback. In the first row COM3 would open too, but the search ends
    // at COM2 and tried is 1, 2.
    QTest::addColumn<int>("upsPort");
    QTest::addColumn<IntList>("openable");
    QTest::addColumn<IntList>("tried");
    QTest::addColumn<QString>("portLine");
    QTest::addColumn<std::optional<TextId>>("message"); // unset: no box

    using Box = std::optional<TextId>;
    const Box NoBox;
    const QString installed = LoadText(TextId::UpsInstalledOnCom);
    QTest::newRow("search, COM1 in use, COM2 free")
        << 0 << IntList{2, 3} << IntList{1, 2} << installed + QStringLiteral("2") << NoBox;
    QTest::newRow("search, COM1 free")
        << 0 << IntList{1} << IntList{1} << installed + QStringLiteral("1") << NoBox;
    QTest::newRow("search, only COM4")
        << 0 << IntList{4} << IntList{1, 2, 3, 4} << installed + QStringLiteral("4") << NoBox;
    // COM5 would open but lies beyond the search, so all four attempts fail and the box appears.
    QTest::newRow("search, none of four")
        << 0 << IntList{5} << IntList{1, 2, 3, 4} << LoadText(TextId::ComPortInvalid)
        << Box(TextId::NoComPortUsable);
    QTest::newRow("configured COM2")
        << 2 << IntList{2} << IntList{2} << installed + QStringLiteral("2") << NoBox;
    QTest::newRow("configured COM7 missing")
        << 7 << IntList{1, 2} << IntList{7} << LoadText(TextId::PortInvalid)
        << Box(TextId::AppointedComPortInvalid);
    // A hand-edited file can hold a number the control refuses; COM1 must not stand in.
    QTest::newRow("configured -1 refused")
        << -1 << IntList{1, 2} << IntList{} << LoadText(TextId::PortInvalid)
        << Box(TextId::AppointedComPortInvalid);
}

void TestLinkSupervision::openingThePort()
{
    QFETCH(int, upsPort);
    QFETCH(IntList, openable);
    QFETCH(IntList, tried);
    QFETCH(QString, portLine);
    QFETCH(std::optional<TextId>, message);

    LinkFixture f{int16_t(upsPort)};
    f.line.open = false;
    f.line.openable = openable;
    // Switched on beforehand, so that finding it off afterwards shows that the failed opening
    // stopped it.
    f.link.setTimerEnabled(true);
    f.link.openUpsPort();

    QCOMPARE(f.line.openAttempts, tried);
    QCOMPARE(f.text(C::Label14), portLine);
    QCOMPARE(f.link.timerEnabled(), !message);
    QCOMPARE(f.boxes.shown.size(), message ? 1 : 0);
    if (message) {
        const FakeMessageBoxes::Shown &box = f.boxes.shown.first();
        QCOMPARE(box.text, LoadText(*message));
        QCOMPARE(box.title, LoadText(TextId::Warning));
        QCOMPARE(box.icon, MessageBoxes::Icon::Exclamation);
        QCOMPARE(box.buttons, MessageBoxes::Buttons::Ok);
    }
    // A port that does not open is no lost link: the loss steps must not run for it.
    QCOMPARE(f.linkLosses, 0);
}

void TestLinkSupervision::anOpenPortIsTakenAsItIs()
{
    LinkFixture f(3);
    f.link.openUpsPort();
    QVERIFY(f.line.openAttempts.isEmpty());
    QCOMPARE(f.text(C::Label14), LoadText(TextId::UpsInstalledOnCom) + QStringLiteral("3"));
}

void TestLinkSupervision::aHangUpIsLogged()
{
    TempProgramFolder folder;
    FakeClock clock(QDateTime(QDate(2002, 1, 24), QTime(9, 5, 7)));
    LinkFixture f(2);
    f.line.commPort = 2;
    f.link.receive(SerialLine::comEvCD, {});
    // A record is a quote, a newline, the time and text, a closing quote and CR LF. The hour has
    // no leading zero, which the clock's 9:05:07 brings out.
    QCOMPARE(readFileBytes(folder.filePath(QStringLiteral("System.log"))),
             QByteArray("\"\n2002-01-24 9:05:07 UPS line COM2 closed: the device went away\"\r\n"));
    // Nothing else changes until the polls find the link lost.
    QCOMPARE(f.linkLosses, 0);
    QCOMPARE(f.text(C::lblConnect), QString::fromUtf8("未连接"));
}

void TestLinkSupervision::aHungUpPortIsOpenedAgainWhenTheDeviceIsBack()
{
    TempProgramFolder folder;
    FakeClock clock(QDateTime(QDate(2002, 1, 24), QTime(9, 5, 7)));
    LinkFixture f(2);
    f.line.commPort = 2;
    // The control closes the device itself before it reports the hang-up.
    f.line.open = false;
    f.link.receive(SerialLine::comEvCD, {});

    // Unplugged: each poll tries the same number once, quietly.
    f.link.pollTick();
    f.link.pollTick();
    // Two ticks, two attempts: the hang-up itself tries nothing.
    QCOMPARE(f.line.openAttempts, (IntList{2, 2}));
    QVERIFY(f.line.writes.isEmpty());

    // Plugged back: the tick that finds it open sends its query on it at once.
    f.line.openable = {2};
    f.link.pollTick();
    QVERIFY(f.line.open);
    QCOMPARE(f.line.writes, QList<QByteArray>{"Q1\r"});
    f.link.pollTick();
    // Four ticks but three attempts, since the last tick finds the port open.
    QCOMPARE(f.line.openAttempts, (IntList{2, 2, 2}));
    QCOMPARE(
        readFileBytes(folder.filePath(QStringLiteral("System.log"))),
        QByteArray("\"\n2002-01-24 9:05:07 UPS line COM2 closed: the device went away\"\r\n"
                   "\"\n2002-01-24 9:05:07 UPS line COM2 open again: the device is back\"\r\n"));
}

void TestLinkSupervision::onlyAHangUpMakesThePollsReopen()
{
    // A port closed at the end of a load (or never opened) is not the link's to reopen.
    TempProgramFolder folder;
    LinkFixture f(2);
    f.line.open = false;
    f.line.openable = {2};
    f.link.pollTick();
    // The port would open if asked, so the empty list shows that no attempt was made, not that one
    // failed.
    QVERIFY(f.line.openAttempts.isEmpty());

    // A load after a hang-up starts afresh: its own opening, no retries behind it.
    f.link.receive(SerialLine::comEvCD, {});
    f.line.openable = {};
    // This opening cancels the retries that the hang-up armed. It fails with COM2 as its one
    // attempt, and the tick after it must add no second.
    f.link.openUpsPort();
    QCOMPARE(f.line.openAttempts, IntList{2});
    f.link.pollTick();
    QCOMPARE(f.line.openAttempts, IntList{2});
}

void TestLinkSupervision::aPortThatFailedAtTheLoadIsRetriedAtEachPoll_data()
{
    QTest::addColumn<int>("upsPort");
    QTest::addColumn<IntList>("triedEachTime"); // at the load and at each poll while it fails
    QTest::addColumn<int>("comesUp");
    QTest::addColumn<QString>("portLineMeanwhile");
    QTest::addColumn<QString>("failure");

    QTest::newRow("configured COM2 not there yet")
        << 2 << IntList{2} << 2 << LoadText(TextId::PortInvalid)
        << "UPS line not open (COM2 (/dev/ttyUSB0): no such device): it is tried again at each "
           "poll";
    // A search repeats all four ports at every poll, and its notice names the range, whereas the
    // configured row quotes the reason given by the second callback.
    QTest::newRow("search, COM3 comes up")
        << 0 << IntList{1, 2, 3, 4} << 3 << LoadText(TextId::ComPortInvalid)
        << "UPS line not open (none of COM1 to COM4 opens): it is tried again at each poll";
}

void TestLinkSupervision::aPortThatFailedAtTheLoadIsRetriedAtEachPoll()
{
    QFETCH(int, upsPort);
    QFETCH(IntList, triedEachTime);
    QFETCH(int, comesUp);
    QFETCH(QString, portLineMeanwhile);
    QFETCH(QString, failure);

    LinkFixture f{int16_t(upsPort)};
    f.line.open = false;
    f.line.openable = {};
    QStringList notices;
    // Installing these two callbacks changes what a failed opening does: the first takes the
    // notice in place of a box, and the timer stays on. Without them, openingThePort expects the
    // box and a stopped timer.
    f.link.retryFailedOpening([&notices](const QString &text, Priority) { notices << text; },
                              [] { return QStringLiteral("COM2 (/dev/ttyUSB0): no such device"); });
    f.link.setTimerEnabled(true);
    f.link.openUpsPort();

    // Nobody to answer a box: the polls go on and say once that the port is not there.
    QVERIFY(f.boxes.shown.isEmpty());
    QVERIFY(f.link.timerEnabled());
    QVERIFY(f.link.openingRetried());
    QCOMPARE(f.text(C::Label14), portLineMeanwhile);
    QCOMPARE(notices, QStringList{failure});
    // Starts with the round made at the load; five polls add five more, so COM2 is tried 6 times
    // and the search makes 24 attempts.
    IntList tried = triedEachTime;
    for (int poll = 0; poll < 5; ++poll) {
        f.link.pollTick();
        tried += triedEachTime;
    }
    QCOMPARE(f.line.openAttempts, tried);
    QCOMPARE(notices, QStringList{failure});
    QVERIFY(f.line.writes.isEmpty());

    // The tick that finds it open polls the UPS on it at once; later ticks leave it be.
    f.line.openAttempts.clear();
    f.line.openable = {comesUp};
    f.link.pollTick();
    QVERIFY(f.line.open);
    // Only the last attempt is compared, because the search goes through COM1 and COM2 again
    // before it reaches COM3.
    QCOMPARE(f.line.openAttempts.last(), comesUp);
    QCOMPARE(f.line.writes, QList<QByteArray>{"Q1\r"});
    QCOMPARE(f.text(C::Label14), LoadText(TextId::UpsInstalledOnCom) + QString::number(comesUp));
    QVERIFY(!f.link.openingRetried());
    const qsizetype attempts = f.line.openAttempts.size();
    f.link.pollTick();
    QCOMPARE(f.line.openAttempts.size(), attempts);
    // The whole run gives two notices, one for the failure and one for its end, however many polls
    // failed in between.
    QCOMPARE(notices, (QStringList{failure, QStringLiteral("UPS line COM%1 open: the UPS is read "
                                                           "from now on")
                                                .arg(comesUp)}));
}

// A QCoreApplication is enough, because the window is a control model here and the boxes are
// fakes, so the test needs no display. The moc include must follow because the Q_OBJECT class is
// declared in a .cpp.
QTEST_GUILESS_MAIN(TestLinkSupervision)
#include "test_LinkSupervision.moc"
