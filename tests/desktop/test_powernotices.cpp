/*
 * Checks which desktop notices PowerNotices raises for a run of UPS replies and shutdown events,
 * in what order and with what wording, without a bus, a service or real waiting. Most tests are
 * tables whose rows are short step strings; play() turns these into calls on a PowerNotices driven
 * by a fake clock and gathers what noticeDue emits. One table then compares the whole sequence of
 * slots and kinds, another the last notice's text. The remaining tests look at
 * DesktopNotice::make(), the refreshing() state and the tooltip text directly. The language is a
 * global offset, so it has to be set before any text is built.
 */
#include "common/Module1.h"
#include "desktop/DesktopTexts.h"
#include "desktop/PowerNotices.h"

#include "support/FakeClock.h"

#include <QTest>

using Kind = DesktopNotice::Kind;
using Slot = DesktopNotice::Slot;

namespace {

// Expected clock times count from here: a countdown of 540 s ends at 12:09. UTC keeps daylight
// saving out of the sums.
const QDateTime kNoon(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

// Gives the part before the colon in the expected lists. "-" marks a notice that belongs to no
// slot, as in "-:MainsBack".
QString slotName(Slot slot)
{
    switch (slot) {
    case Slot::None:
        return QStringLiteral("-");
    case Slot::Power:
        return QStringLiteral("Power");
    case Slot::Link:
        return QStringLiteral("Link");
    case Slot::Fault:
        return QStringLiteral("Fault");
    }
    // Reached only by a value that is none of the cases above. The switch has no default, so a
    // compiler that checks enum switches can point out a slot added later.
    return QString();
}

// The enum's value is the index, so the names must stand in the order of DesktopNotice::Kind, and
// a new kind needs its name at the same position. The index is not checked against the table's
// end.
QString kindName(Kind kind)
{
    static const char *const names[] = {
        "MainsFailed", "MainsBack",       "BatteryLow",        "UpsFault",        "LinkLost",
        "LinkBack",    "ShutdownStarted", "ScheduledShutdown", "PowerOffRefused", "withdrawn"};
    return QLatin1String(names[int(kind)]);
}

// Plays the steps on a PowerNotices at noon and gives every notice it raised.
//   "<bits>[ <seconds>]"  a decoded reply (mains, battery, bypass, UPS) with the countdown
//   "LOST"                the link is lost; the count goes on when the last reply showed
//                         mains failed or a low battery, as the countdown's rule has it
//   "SHUT"                the shutdown begins
//   "OPEN a|b"            the closer left these windows open
//   "REFUSED text"        the power-off was refused
//   "SCHED H:mm"          a scheduled shutdown is announced for that time today
//   "TICK <seconds>"      the countdown ticked with that time left
//   "WAIT a|b"            the closer waits for these windows (none: all closed)
//   "+<n>"                n seconds pass, then the refresh timer ticks
QList<DesktopNotice> play(const QStringList &steps)
{
    // Declared before the notices built on it, so it is destroyed after them.
    FakeClock clock(kNoon);
    PowerNotices notices(clock);
    QList<DesktopNotice> out;
    // Mirrors the last decoded reply for the LOST step. It starts false, so a LOST before any
    // reply reports a loss with no countdown to carry on.
    bool onBattery = false;
    // Everything lives in one thread, so the lambda runs inside the emitting call and the list
    // keeps the order of emission. No event loop runs in here, so a timer cannot add notices
    // between steps.
    QObject::connect(&notices, &PowerNotices::noticeDue, &notices,
                     [&out](const DesktopNotice &n) { out << n; });
    for (const QString &step : steps) {
        // Everything after the first blank, later blanks included: "WAIT *Untitled 1 - Mousepad"
        // gives "*Untitled 1 - Mousepad". A step without a blank gives an empty string.
        const QString rest = step.section(u' ', 1);
        if (step == u"LOST") {
            notices.linkLost(onBattery);
        } else if (step == u"SHUT") {
            notices.shutdownStarted();
        } else if (step.startsWith(u"REFUSED ")) {
            notices.powerOffRefused(rest);
        } else if (step.startsWith(u"OPEN ")) {
            // Skipping empty parts makes "OPEN " an empty list; otherwise it would be a list
            // holding one window with an empty title.
            notices.applicationsLeftOpen(rest.split(u'|', Qt::SkipEmptyParts));
        } else if (step.startsWith(u"TICK ")) {
            // Passes on only the seconds left, so onBattery stays as the last reply set it.
            notices.countdownTicked(rest.toInt());
        } else if (step.startsWith(u"WAIT")) {
            // Matched without a trailing blank, unlike its neighbours, so that a bare "WAIT" is
            // accepted too and gives the empty list.
            notices.applicationsWaitedFor(rest.split(u'|', Qt::SkipEmptyParts));
        } else if (step.startsWith(u"SCHED ")) {
            notices.scheduledShutdownAhead(
                QDateTime(kNoon.date(), QTime::fromString(rest, QStringLiteral("H:mm")), Qt::UTC));
        } else if (step.startsWith(u'+')) {
            // The clock jumps the whole way and refresh() runs once after it, not once a second:
            // "+481" is a single refresh.
            clock.advanceSeconds(step.mid(1).toInt());
            notices.refresh();
        } else {
            // Whatever matched no branch above is read as a reply. Its first four characters are
            // indexed without a length check, so the step must begin with all four bits.
            DesktopStatus s;
            s.linkUp = true;
            s.power = {step[0] == u'1', step[1] == u'1', step[2] == u'1', step[3] == u'1'};
            // -1 stands for a reply with no countdown. "1000 0" is a different case: a countdown
            // that has reached zero.
            s.countdownSeconds = rest.isEmpty() ? -1 : rest.toInt();
            // Bypass and a UPS fault are left out, so a LOST after "0001" does not keep a
            // countdown going.
            onBattery = s.power.mainsFailed || s.power.batteryLow;
            notices.statusDecoded(s);
        }
    }
    return out;
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data and runs it once for each
// row there.
class TestPowerNotices : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each row as well as each test, so a row that switched to Chinese cannot leak
    // into the next one, even when it failed halfway.
    void init() { module1().LanguageOffset = 0; }
    void noticesFollowTheOutage_data();
    void noticesFollowTheOutage();
    void theOutageNoticeSaysWhenTheComputerGoes_data();
    void theOutageNoticeSaysWhenTheComputerGoes();
    void urgencyAndLanguage_data();
    void urgencyAndLanguage();
    void refreshRunsWhileAShutdownTimeIsShown();
    void conditionAndToolTip_data();
    void conditionAndToolTip();
};

void TestPowerNotices::noticesFollowTheOutage_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected"); // slot:kind of each notice
    QTest::newRow("normal all along")
        << QStringList{QStringLiteral("0000"), QStringLiteral("0000"), QStringLiteral("0000")}
        << QStringList{};
    // The fourth step's "1000" repeats a known state and is silent. The return of mains raises two
    // notices from one reply, and the order matters: the lasting one is withdrawn first, then the
    // passing one comes.
    QTest::newRow("mains fails and holds, then comes back: withdrawn, then mains back")
        << QStringList{QStringLiteral("0000"), QStringLiteral("1000"), QStringLiteral("1000"),
                       QStringLiteral("1000"), QStringLiteral("0000"), QStringLiteral("0000")}
        << QStringList{QStringLiteral("Power:MainsFailed"), QStringLiteral("Power:withdrawn"),
                       QStringLiteral("-:MainsBack")};
    QTest::newRow("failed at the first reply is announced")
        << QStringList{QStringLiteral("1000"), QStringLiteral("1000")}
        << QStringList{QStringLiteral("Power:MainsFailed")};
    // 310 s makes it 12:05, in 5 min. The clock stands still, and 308 and 306 s round to the same
    // text, so neither raises a third notice.
    QTest::newRow("the countdown's time is added in place, once")
        << QStringList{QStringLiteral("0000"), QStringLiteral("1000"), QStringLiteral("1000 310"),
                       QStringLiteral("1000 308"), QStringLiteral("1000 306")}
        << QStringList{QStringLiteral("Power:MainsFailed"), QStringLiteral("Power:MainsFailed")};
    // 598 s with an unmoved clock would end at 12:09:58 and round down to 12:09 instead of 12:10.
    // No notice is expected for it, so a drift of 2 s must not move the time already shown.
    QTest::newRow("a low battery cuts the count: the same notice")
        << QStringList{QStringLiteral("1000 600"), QStringLiteral("1000 598"),
                       QStringLiteral("1100 120")}
        << QStringList{QStringLiteral("Power:MainsFailed"), QStringLiteral("Power:BatteryLow")};
    // The seconds left go 310, 301, 300, 241. The first three all read 5 min; only the last, at 4
    // min, changes the text and raises the second notice.
    QTest::newRow("the minutes pass")
        << QStringList{QStringLiteral("1000 310"), QStringLiteral("+9"), QStringLiteral("+1"),
                       QStringLiteral("+59")}
        << QStringList{QStringLiteral("Power:MainsFailed"), QStringLiteral("Power:MainsFailed")};
    // The last reply showed mains failed, so the loss takes over the Power slot instead of using
    // Link. When the UPS answers again, the outage's text returns there and no LinkBack is raised.
    QTest::newRow("link lost during a failure: the outage's notice says so, and back")
        << QStringList{QStringLiteral("1000 600"), QStringLiteral("LOST"), QStringLiteral("LOST"),
                       QStringLiteral("1000 590")}
        << QStringList{QStringLiteral("Power:MainsFailed"), QStringLiteral("Power:LinkLost"),
                       QStringLiteral("Power:MainsFailed")};
    // The first reply after the loss settles both matters: the slot is cleared and the return of
    // mains is told, again without a LinkBack.
    QTest::newRow("a failure that ended during the loss")
        << QStringList{QStringLiteral("1000 600"), QStringLiteral("LOST"), QStringLiteral("0000")}
        << QStringList{QStringLiteral("Power:MainsFailed"), QStringLiteral("Power:LinkLost"),
                       QStringLiteral("Power:withdrawn"), QStringLiteral("-:MainsBack")};
    // With no countdown to carry on, the loss and the return use the Link slot. A repeated LOST or
    // a repeated normal reply adds nothing.
    QTest::newRow("link lost on mains, and back")
        << QStringList{QStringLiteral("0000"), QStringLiteral("LOST"), QStringLiteral("LOST"),
                       QStringLiteral("0000"), QStringLiteral("0000")}
        << QStringList{QStringLiteral("Link:LinkLost"), QStringLiteral("Link:LinkBack")};
    // The battery bit alone makes play() report a running count, so the loss goes to the Power
    // slot. At the end there is a withdrawal but no MainsBack, since mains never failed.
    QTest::newRow("link lost with a low battery on mains: the count goes on")
        << QStringList{QStringLiteral("0000"), QStringLiteral("0100"), QStringLiteral("LOST"),
                       QStringLiteral("0000")}
        << QStringList{QStringLiteral("-:BatteryLow"), QStringLiteral("Power:LinkLost"),
                       QStringLiteral("Power:withdrawn")};
    // Nothing was ever decoded, so there is no link to lose, and the first reply is not announced
    // as a return either.
    QTest::newRow("no link yet is not a loss")
        << QStringList{QStringLiteral("LOST"), QStringLiteral("0000")} << QStringList{};
    // The withdrawal also resets the state: the second fault is announced like the first.
    QTest::newRow("UPS fault, gone, again")
        << QStringList{QStringLiteral("0001"), QStringLiteral("0000"), QStringLiteral("0001")}
        << QStringList{QStringLiteral("Fault:UpsFault"), QStringLiteral("Fault:withdrawn"),
                       QStringLiteral("Fault:UpsFault")};
    QTest::newRow("bypass is not an event")
        << QStringList{QStringLiteral("0010"), QStringLiteral("0000")} << QStringList{};
    QTest::newRow("a low battery on mains passes by")
        << QStringList{QStringLiteral("0000"), QStringLiteral("0100"), QStringLiteral("0100")}
        << QStringList{QStringLiteral("-:BatteryLow")};
    // The second ShutdownStarted is the same notice with the open window added to its body. The
    // reply after it raises nothing, so a status no longer overwrites the slot once the shutdown
    // has begun.
    QTest::newRow("the shutdown, once, then the windows left open")
        << QStringList{QStringLiteral("1000 3"), QStringLiteral("SHUT"), QStringLiteral("SHUT"),
                       QStringLiteral("OPEN Editor"), QStringLiteral("1000")}
        << QStringList{QStringLiteral("Power:MainsFailed"), QStringLiteral("Power:ShutdownStarted"),
                       QStringLiteral("Power:ShutdownStarted")};
    // After the refusal neither a countdown at zero nor a lost link may replace the text, or the
    // user would lose the reason the computer is still on.
    QTest::newRow("a refused power-off is told in the same notice, and stays")
        << QStringList{QStringLiteral("1000 3"), QStringLiteral("SHUT"),
                       QStringLiteral("REFUSED no rights"), QStringLiteral("1000 0"),
                       QStringLiteral("LOST")}
        << QStringList{QStringLiteral("Power:MainsFailed"), QStringLiteral("Power:ShutdownStarted"),
                       QStringLiteral("Power:PowerOffRefused")};
    QTest::newRow("a closer that left nothing open changes nothing")
        << QStringList{QStringLiteral("SHUT"), QStringLiteral("OPEN ")}
        << QStringList{QStringLiteral("Power:ShutdownStarted")};
    QTest::newRow("a scheduled shutdown, announced once, then begun")
        << QStringList{QStringLiteral("0000"), QStringLiteral("SCHED 12:05"),
                       QStringLiteral("SCHED 12:05"), QStringLiteral("SHUT")}
        << QStringList{QStringLiteral("Power:ScheduledShutdown"),
                       QStringLiteral("Power:ShutdownStarted")};
    // At 12:01 the time left drops from 2 min to 1, hence the second notice. The next jump reaches
    // 12:03:01, 61 s past the time, and the notice is withdrawn; the last step finds nothing left
    // to withdraw.
    QTest::newRow("a scheduled shutdown that never came is withdrawn")
        << QStringList{QStringLiteral("SCHED 12:02"), QStringLiteral("+60"), QStringLiteral("+121"),
                       QStringLiteral("+60")}
        << QStringList{QStringLiteral("Power:ScheduledShutdown"),
                       QStringLiteral("Power:ScheduledShutdown"),
                       QStringLiteral("Power:withdrawn")};
    // The outage already holds the Power slot with its own shutdown time, 12:10, and the later
    // announcement does not displace it.
    QTest::newRow("during an outage the schedule is not announced apart")
        << QStringList{QStringLiteral("1000 600"), QStringLiteral("SCHED 12:05")}
        << QStringList{QStringLiteral("Power:MainsFailed")};
}

void TestPowerNotices::noticesFollowTheOutage()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QStringList kinds;
    // The whole list is compared, so an extra notice fails a row just as a missing or misplaced
    // one does.
    for (const DesktopNotice &n : play(steps))
        kinds << slotName(n.slot) + u':' + kindName(n.kind);
    QCOMPARE(kinds, expected);
}

void TestPowerNotices::theOutageNoticeSaysWhenTheComputerGoes_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body"); // of the last notice

    const QString failed = QStringLiteral("Mains power failed. The UPS runs on its battery. ");
    QTest::newRow("before the countdown's first second")
        << QStringList{QStringLiteral("1000")} << 0 << "On battery"
        << "Mains power failed. The UPS runs on its battery.";
    QTest::newRow("clock time and time left")
        << QStringList{QStringLiteral("1000 540")} << 0 << "On battery"
        << failed + QStringLiteral("The computer shuts down at 12:09, in 9 min.");
    // 599 s ends at 12:09:59 with 9 min 59 s left; clock time and minutes both drop the seconds.
    QTest::newRow("both rounded down")
        << QStringList{QStringLiteral("1000 599")} << 0 << "On battery"
        << failed + QStringLiteral("The computer shuts down at 12:09, in 9 min.");
    QTest::newRow("a minute later")
        << QStringList{QStringLiteral("1000 540"), QStringLiteral("+60")} << 0 << "On battery"
        << failed + QStringLiteral("The computer shuts down at 12:09, in 8 min.");
    // 540 - 481 leaves 59 s, which would round down to 0 min, so words replace the number.
    QTest::newRow("the last minute")
        << QStringList{QStringLiteral("1000 540"), QStringLiteral("+481")} << 0 << "On battery"
        << failed + QStringLiteral("The computer shuts down at 12:09, in less than a minute.");
    // The new count starts from the moved clock: 12:00:10 plus 125 s is 12:02:15, shown as 12:02
    // and 2 min.
    QTest::newRow("cut by a low battery")
        << QStringList{QStringLiteral("1000 540"), QStringLiteral("+10"),
                       QStringLiteral("1100 125")}
        << 0 << "Battery low"
        << "The UPS battery is low. The computer shuts down at 12:02, in 2 min.";
    // The tick that cuts the count, not the reply 2 s later: 20 s left, no "in 2 min".
    QTest::newRow("cut at the countdown's tick")
        << QStringList{QStringLiteral("1000 540"), QStringLiteral("+10"), QStringLiteral("TICK 20")}
        << 0 << "On battery"
        << failed + QStringLiteral("The computer shuts down at 12:00, in less than a minute.");
    // At 12:00:10 a tick of 532 s points to 12:09:02, 2 s off the 12:09:00 already known. Either
    // way 8 min are left. The 20 s of the row above end at 12:00:30 and do replace the time.
    QTest::newRow("ticks within the rounding move nothing")
        << QStringList{QStringLiteral("1000 540"), QStringLiteral("+10"),
                       QStringLiteral("TICK 532")}
        << 0 << "On battery"
        << failed + QStringLiteral("The computer shuts down at 12:09, in 8 min.");
    // The end stays at 12:09 while the time left is counted by the clock alone: 540 - 120 is 420
    // s, or 7 min.
    QTest::newRow("link lost, the count goes on")
        << QStringList{QStringLiteral("1000 540"), QStringLiteral("LOST"), QStringLiteral("+120")}
        << 0 << "No connection to the UPS"
        << "The UPS does not answer; it was last on battery, so the countdown goes on. The "
           "computer shuts down at 12:09, in 7 min.";
    // The bars of the step separate titles and come out as commas. Once the shutdown has begun,
    // the body no longer gives a time.
    QTest::newRow("shutting down with windows left open")
        << QStringList{QStringLiteral("1000 2"), QStringLiteral("SHUT"),
                       QStringLiteral("OPEN notes.txt - Editor|Terminal")}
        << 0 << "Shutting down"
        << "Applications are asked to close; then the computer powers off. Still open, unsaved "
           "work may be lost: notes.txt - Editor, Terminal.";
    QTest::newRow("the closer waits for a window")
        << QStringList{QStringLiteral("1000 2"), QStringLiteral("SHUT"),
                       QStringLiteral("WAIT *Untitled 1 - Mousepad|Terminal")}
        << 0 << "Shutting down"
        << "Applications are asked to close; then the computer powers off. Waiting for: "
           "*Untitled 1 - Mousepad, Terminal (save your work now).";
    // The empty list takes the whole "Waiting for" sentence away again.
    QTest::newRow("the waited-for window closed")
        << QStringList{QStringLiteral("SHUT"), QStringLiteral("WAIT *Untitled 1 - Mousepad"),
                       QStringLiteral("WAIT")}
        << 0 << "Shutting down"
        << "Applications are asked to close; then the computer powers off.";
    // The windows left open take the place of those waited for; the two sentences do not appear
    // together.
    QTest::newRow("the wait ended with a window open")
        << QStringList{QStringLiteral("SHUT"), QStringLiteral("WAIT *Untitled 1 - Mousepad"),
                       QStringLiteral("OPEN *Untitled 1 - Mousepad")}
        << 0 << "Shutting down"
        << "Applications are asked to close; then the computer powers off. Still open, unsaved "
           "work may be lost: *Untitled 1 - Mousepad.";
    // The line break in the reason becomes a blank, and the window left open earlier is still
    // named after it.
    QTest::newRow("power-off refused")
        << QStringList{QStringLiteral("SHUT"), QStringLiteral("OPEN Editor"),
                       QStringLiteral("REFUSED Not allowed.\nSave your work.")}
        << 0 << "Power-off refused"
        << "Not allowed. Save your work. Still open, unsaved work may be lost: Editor.";
    QTest::newRow("scheduled") << QStringList{QStringLiteral("SCHED 12:05")} << 0
                               << "Scheduled shutdown"
                               << "A shutdown is scheduled. The computer shuts down at 12:05, in 5 "
                                  "min.";
    QTest::newRow("Chinese")
        << QStringList{QStringLiteral("1000 540")} << 1000 << QString::fromUtf8("电池供电")
        << QString::fromUtf8("市电中断，UPS正在使用电池供电。计算机将于12:09关闭（9分钟后）。");
    QTest::newRow("Chinese, the closer waits")
        << QStringList{QStringLiteral("SHUT"),
                       QStringLiteral("WAIT ") + QString::fromUtf8("报告 - 记事本")}
        << 1000 << QString::fromUtf8("正在关闭系统")
        << QString::fromUtf8("正在请求应用程序关闭，随后关闭计算机。正在等待：报告 - 记事本（请立即"
                             "保存您的工作）。");
    // The list separator belongs to the language too: titles are joined with "、" here, not with a
    // comma and a blank.
    QTest::newRow("Chinese, windows left open")
        << QStringList{QStringLiteral("SHUT"),
                       QStringLiteral("OPEN ") + QString::fromUtf8("报告 - 记事本|终端")}
        << 1000 << QString::fromUtf8("正在关闭系统")
        << QString::fromUtf8("正在请求应用程序关闭，随后关闭计算机。仍未关闭，未保存的内容可能丢失"
                             "：报告 - 记事本、终端。");
}

void TestPowerNotices::theOutageNoticeSaysWhenTheComputerGoes()
{
    QFETCH(QStringList, steps);
    QFETCH(int, offset);
    QFETCH(QString, title);
    QFETCH(QString, body);
    // Must come before play(), since each notice carries its finished title and body.
    module1().LanguageOffset = int16_t(offset);
    const QList<DesktopNotice> out = play(steps);
    // last() must not be called on an empty list; a failed QVERIFY leaves the function before
    // that.
    QVERIFY(!out.isEmpty());
    QCOMPARE(out.last().title, title);
    QCOMPARE(out.last().body, body);
    // Holds for all rows, the scheduled shutdown and the lost link included: what tells of the
    // computer going down shares one slot and is critical.
    QCOMPARE(out.last().slot, Slot::Power);
    QCOMPARE(out.last().urgency, DesktopNotice::Urgency::Critical);
}

void TestPowerNotices::urgencyAndLanguage_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("urgency");
    QTest::addColumn<int>("expire");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::newRow("mains failed, English: stays")
        << int(Kind::MainsFailed) << 0 << int(DesktopNotice::Urgency::Critical) << 0
        << QStringLiteral("On battery")
        << QStringLiteral("Mains power failed. The UPS runs on its battery.");
    QTest::newRow("mains back, Chinese: passes")
        << int(Kind::MainsBack) << 1000 << int(DesktopNotice::Urgency::Normal)
        << DesktopNotice::PassingMs << QString::fromUtf8("市电恢复")
        << QString::fromUtf8("市电已恢复供电。");
    QTest::newRow("link back: passes")
        << int(Kind::LinkBack) << 0 << int(DesktopNotice::Urgency::Normal)
        << DesktopNotice::PassingMs << QStringLiteral("Connection back")
        << QStringLiteral("The UPS answers again.");
    QTest::newRow("shutdown, English")
        << int(Kind::ShutdownStarted) << 0 << int(DesktopNotice::Urgency::Critical) << 0
        << QStringLiteral("Shutting down")
        << QStringLiteral("Applications are asked to close; then "
                          "the computer powers off.");
}

void TestPowerNotices::urgencyAndLanguage()
{
    QFETCH(int, kind);
    QFETCH(int, offset);
    QFETCH(int, urgency);
    QFETCH(int, expire);
    QFETCH(QString, title);
    QFETCH(QString, body);
    module1().LanguageOffset = int16_t(offset);
    // The table holds the kind as an int, hence the cast. No PowerNotices is involved, so the body
    // is the bare text without a time or windows.
    const DesktopNotice n = DesktopNotice::make(Kind(kind));
    QCOMPARE(int(n.urgency), urgency);
    QCOMPARE(n.expireMs, expire);
    QCOMPARE(n.title, title);
    QCOMPARE(n.body, body);
}

// Refreshing is needed only while a text says "in n min", which goes stale by itself. The test
// follows one outage from no time, through a countdown and a lost link, to the shutdown, whose
// text has no time.
void TestPowerNotices::refreshRunsWhileAShutdownTimeIsShown()
{
    FakeClock clock(kNoon);
    PowerNotices notices(clock);
    DesktopStatus s;
    s.linkUp = true;
    s.power.mainsFailed = true;
    notices.statusDecoded(s);
    QVERIFY(!notices.refreshing()); // no time to keep true yet
    s.countdownSeconds = 300;
    notices.statusDecoded(s);
    QVERIFY(notices.refreshing());
    notices.linkLost(true); // the count goes on without the UPS
    QVERIFY(notices.refreshing());
    notices.shutdownStarted();
    QVERIFY(!notices.refreshing());

    // A fresh object, because the first one is already shutting down. The status still says mains
    // failed with 300 s left, so one reply is enough to start refreshing, and a normal reply must
    // stop it.
    PowerNotices back(clock);
    back.statusDecoded(s);
    QVERIFY(back.refreshing());
    back.statusDecoded(DesktopStatus{true, PowerFlags{}});
    QVERIFY(!back.refreshing());
}

void TestPowerNotices::conditionAndToolTip_data()
{
    QTest::addColumn<bool>("linkUp");
    QTest::addColumn<QString>("bits");
    QTest::addColumn<int>("countdown");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("toolTip");
    // Must match the numbers set in conditionAndToolTip(). A whole value is shown without
    // decimals, 220 V, while 219.5 V keeps its one.
    const QString readings = QStringLiteral("Input: 220 V\nOutput: 219.5 V\nLoad: 45 %\n"
                                            "Batt. Level: 96 %\nFreq.: 50 Hz\nTemp.: 25 °C");
    QTest::newRow("on mains") << true << "0000" << -1 << 0
                              << QStringLiteral("Kestrel Monitor\nOn mains\n") + readings;
    // The tooltip gives the countdown in plain seconds, unlike the notices, which round to
    // minutes. With -1 the line is absent.
    QTest::newRow("on battery, counting down")
        << true << "1000" << 117 << 0
        << QStringLiteral("Kestrel Monitor\nOn battery\n") + readings +
               QStringLiteral("\nShutdown in 117 s");
    // Both bits are set, so the row shows which one wins; with the battery bit alone it would
    // prove nothing about their order.
    QTest::newRow("battery low outranks mains")
        << true << "1100" << -1 << 0 << QStringLiteral("Kestrel Monitor\nBattery low\n") + readings;
    QTest::newRow("UPS fault outranks the battery")
        << true << "0101" << -1 << 0 << QStringLiteral("Kestrel Monitor\nUPS fault\n") + readings;
    // The mains bit and the readings are still filled in, yet neither may show: they are from
    // before the loss.
    QTest::newRow("link lost hides the old readings")
        << false << "1000" << -1 << 0
        << QStringLiteral("Kestrel Monitor\nNo connection to the UPS");
    QTest::newRow("Chinese") << true << "0000" << -1 << 1000
                             << QString::fromUtf8("Kestrel Monitor\n市电供电\n输入电压: 220 V\n"
                                                  "输出电压: 219.5 V\n负载: 45 %\n电池: 96 %\n"
                                                  "频率: 50 Hz\n温度: 25 °C");
}

void TestPowerNotices::conditionAndToolTip()
{
    QFETCH(bool, linkUp);
    QFETCH(QString, bits);
    QFETCH(int, countdown);
    QFETCH(int, offset);
    QFETCH(QString, toolTip);
    module1().LanguageOffset = int16_t(offset);
    DesktopStatus s;
    s.linkUp = linkUp;
    // The same bit order as in play(): mains, battery, bypass, UPS.
    s.power = {bits[0] == u'1', bits[1] == u'1', bits[2] == u'1', bits[3] == u'1'};
    // Filled in for each row, the one with the link down included, so that row really tests that
    // the readings are hidden.
    s.readings = {220.0f, 219.5f, 45.0f, 96.0f, 50.0f, 25.0f};
    s.countdownSeconds = countdown;
    QCOMPARE(DesktopTexts::toolTip(s), toolTip);
}

// Starts a QCoreApplication, so no display is needed. The moc output is included below because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestPowerNotices)
#include "test_powernotices.moc"
