/*
 * Drives a ShutdownSequence between fakes and checks what it does and in which order. Rig turns
 * signals, status text, UPS writes, calls to the fakes and appended records into lines of a single
 * list, and the tests compare that list or a part of it. ShutdownSystem goes as far as the
 * closer's start and returns; the closer's end, an open gate and the answer to the power-off then
 * carry it on, and the tests give these by hand. On the serial line the UPS may hear its
 * switch-off only after that answer is yes. Language and delay are global settings, which init
 * resets around each row.
 */
#include "support/FakeClock.h"
#include "support/FakeCloserRunner.h"
#include "support/FakeMessageBoxes.h"
#include "support/FakePowerOff.h"
#include "support/FakeSerialLine.h"
#include "support/TempProgramFolder.h"

#include "common/Module1.h"
#include "common/StringTable.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "mainmodel/ShutdownView.h"
#include "platform/AnsiCodec.h"
#include "power/NutShutdownSteps.h"
#include "power/ShutdownSequence.h"
#include "records/DateRecord.h"
#include "upslink/NutSource.h"
#include "upslink/SerialCommandSink.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <optional>

// Lets the optional be a column of a test table. The macro has to stand outside any namespace and
// before the first use of the type, so it spells the type out; the short name End comes later.
Q_DECLARE_METATYPE(std::optional<CloserRunner::End>)

namespace {

using End = CloserRunner::End;

// A UPS line that notes each write in the rig's event list.
class RecordingLine final : public FakeSerialLine
{
public:
    // The callback is called on each write, so what it captures has to outlive the line; in Rig it
    // is the rig that owns the line.
    explicit RecordingLine(std::function<void(const QString &)> note) : m_note(std::move(note)) {}
    // Notes the write first and then hands it on, so the fake's own count and list of writes stay
    // right for the tests that read them.
    bool Output(const QByteArray &bytes) override
    {
        // The carriage return that ends a command is shown as a backslash and an r. The bytes of
        // S.5 and its return thus read "ups: S.5\r" in the list, and a command without its ending
        // would show up in a comparison.
        m_note(QStringLiteral("ups: ") +
               QString::fromLatin1(bytes).replace(QStringLiteral("\r"), QStringLiteral("\\r")));
        return FakeSerialLine::Output(bytes);
    }

private:
    std::function<void(const QString &)> m_note;
};

// The sequence between fakes. Every step it takes lands in `events`, in order: its signals,
// Label13, the UPS write, the closer's start, the power-off, and the records it appends,
// noted when the next event comes (so a record shows up before the event that follows it).
struct Rig
{
    // The handlers capture this rig, so it has to stay where it was built. The sequence is both
    // sender and context of its own signals, and the connections end with it.
    Rig()
    {
        QObject::connect(&sequence, &ShutdownSequence::closeWindowsRequested, &sequence,
                         [this] { note(QStringLiteral("close windows")); });
        QObject::connect(&sequence, &ShutdownSequence::pollingStopRequested, &sequence,
                         [this] { note(QStringLiteral("stop polling")); });
        QObject::connect(&sequence, &ShutdownSequence::repaintRequested, &sequence,
                         [this] { note(QStringLiteral("repaint")); });
        QObject::connect(&sequence, &ShutdownSequence::timersStopRequested, &sequence,
                         [this] { note(QStringLiteral("stop timers")); });
        // "Powered off" here means that the request was accepted: an accepted sleep ends with the
        // same line. Only a refusal brings its reason along.
        QObject::connect(&sequence, &ShutdownSequence::finished, &sequence,
                         [this](bool poweredOff, const QString &why) {
                             note(poweredOff ? QStringLiteral("finished: powered off")
                                             : QStringLiteral("finished: refused: ") + why);
                         });
        // The text is read from the control when the signal comes. A text that is on the label
        // already makes no event: in theWakeWatchesAgainAndSleepsOncePerOutage the second shutdown
        // lists no Label13 line, while after a refusal, which changed the label, it does.
        QObject::connect(main.controls.textSignal(MainControl::Label13),
                         &ControlTextSignal::textChanged, &sequence, [this] {
                             note(QStringLiteral("Label13: ") +
                                  main.controls.text(MainControl::Label13));
                         });
        QObject::connect(&sequence, &ShutdownSequence::watchingResumed, &sequence,
                         [this] { note(QStringLiteral("watch again")); });
        QObject::connect(&sequence, &ShutdownSequence::calledOff, &sequence,
                         [this] { note(QStringLiteral("called off")); });
        // Notes the start, not the end; a test ends the closer itself with closer.end, or sets
        // endAtStart to have it end during the start.
        closer.onStart = [this] { note(QStringLiteral("closer start")); };
        // Marks the moment of the request. The answer may come later, so whatever must wait for
        // the answer has to stand behind this line.
        powerOff.onPowerOff = [this] { note(QStringLiteral("power-off")); };
        powerOff.onSleep = [this](ShutdownAction action) {
            note(QStringLiteral("sleep: ") + shutdownActionKey(action));
        };
        // The shutdowns here come during an outage, unless a case says otherwise.
        setMainsFailed(true);
    }

    // Only the first flag, the mains failure, is ever set. The sequence works from the same
    // PowerState, so the change can make it act before this call returns, for example call off a
    // refused power-off.
    void setMainsFailed(bool failed) { power.update(PowerFlags{failed, false, false, false}); }

    // Records first, then the event: the files do not announce a new record, so it is found when
    // the next event comes. A record written between "stop polling" and "repaint" thus lands
    // between the two.
    void note(const QString &event)
    {
        noteNewRecords();
        events << event;
    }

    // Tests also call this themselves before they compare, because a record written after the last
    // event would otherwise not be in the list yet.
    void noteNewRecords()
    {
        // The log is read whole each time and m_logSeen skips what was noted before. Before the
        // first record there is nothing to read; the split then gives one empty piece and the loop
        // does not run.
        const QList<QByteArray> log =
            readFileBytes(folder.filePath(QStringLiteral("System.log"))).split('\r');
        // Records are "\"\n<date> <time> <text>\"\r\n": the split leaves "\n" before each.
        for (qsizetype i = m_logSeen; i + 1 < log.size(); ++i) {
            QByteArray record = log[i];
            if (record.startsWith('\n'))
                record.remove(0, 1);
            record = record.mid(2).chopped(1); // the quote and line feed, the closing quote
            // Cuts off the date and the time, the first two words, and keeps the rest with its
            // spaces: "<date> <time> System shutdown" becomes "log: System shutdown". The bytes
            // are in the ANSI code page, which matters for the Chinese texts.
            events << QStringLiteral("log: ") + fromAnsi(record).section(u' ', 2);
        }
        // The number of whole records so far: two pieces mean one record. The maximum keeps the
        // mark from going back, which would note old records again.
        m_logSeen = std::max<qsizetype>(m_logSeen, log.size() - 1);

        // Date records have no separator, just a fixed length of 20 bytes, so the file is walked
        // in steps of 20 and a shorter rest is left for the next call.
        const QByteArray dates = readFileBytes(folder.filePath(QStringLiteral("DateRec.rec")));
        for (; m_dateRecordsSeen + 20 <= dates.size(); m_dateRecordsSeen += 20) {
            const QByteArray record = dates.mid(m_dateRecordsSeen, 20);
            // Stays in the list unless one of the codes 0 to 2 gives the very same bytes for the
            // fake clock's time. A record with a wrong time or code is thus shown and makes the
            // comparison fail.
            QString event = QStringLiteral("daterec: unexpected ") + QString::fromLatin1(record);
            for (int16_t code = 0; code <= 2; ++code)
                if (record == dateRecord(clock.now(), code))
                    event = QStringLiteral("daterec: %1").arg(code);
            events << event;
        }
    }

    TempProgramFolder folder;
    // A fixed moment, against which noteNewRecords rebuilds the date records it expects.
    FakeClock clock{QDateTime(QDate(2002, 1, 24), QTime(9, 5, 7))};
    MainState main;
    QStringList events;
    // Writes go through note like the signals do, so their place among the other events is kept.
    RecordingLine ups{[this](const QString &event) { note(event); }};
    FakeCloserRunner closer;
    FakePowerOff powerOff;
    SerialCommandSink upsCommands{ups};
    PowerState power;
    // Members are built in the order they are declared and taken down in reverse. The sequence
    // refers to the four before it and the view to the sequence, so moving one of these lines up
    // or down can leave a reference to something not yet built.
    ShutdownSequence sequence{upsCommands, closer, powerOff, power};
    ShutdownView view{main.controls, sequence};

private:
    qsizetype m_logSeen = 0;
    qsizetype m_dateRecordsSeen = 0;
};

// Gives phases the names used in the data rows, so that a failed comparison shows words and not
// numbers.
QString phaseName(ShutdownPhase phase)
{
    switch (phase) {
    case ShutdownPhase::Idle:
        return QStringLiteral("idle");
    case ShutdownPhase::Counting:
        return QStringLiteral("counting");
    case ShutdownPhase::Begun:
        return QStringLiteral("begun");
    case ShutdownPhase::PowerOffRequested:
        return QStringLiteral("power-off requested");
    case ShutdownPhase::SleepRequested:
        return QStringLiteral("sleep requested");
    case ShutdownPhase::Refused:
        return QStringLiteral("refused");
    }
    // Reached only by a value outside the listed phases. The switch has no default, which lets a
    // compiler warn when a new phase is added and not named here.
    return QStringLiteral("?");
}

// A switch-off left to the system's hooks, as the service's flag is: notes what it is asked.
class HookSwitchOff final : public UpsSwitchOff
{
public:
    explicit HookSwitchOff(std::function<void(const QString &)> note) : m_note(std::move(note)) {}
    // Returning true says that the switch-off is taken care of. The rows with this object then
    // expect the flag where the others expect the "ups:" line.
    bool arrange(const UpsCommand &) override
    {
        m_note(QStringLiteral("flag for the shutdown hook"));
        return true;
    }
    // Told apart from the flag for a shutdown because it comes at another time: before the sleep
    // is asked for, not after the answer.
    bool arrangeForSleep(const UpsCommand &, ShutdownAction action) override
    {
        m_note(QStringLiteral("flag for the sleep hook: ") + shutdownActionKey(action));
        return true;
    }
    // Expected after a refused sleep. The flag was written ahead of the request, so it has to be
    // taken back before the power-off goes its own way.
    void sleepOver() override { m_note(QStringLiteral("sleep flag cleared")); }

private:
    std::function<void(const QString &)> m_note;
};

// Holds the power-off until the test lets it go, as the other machines' logout does.
class HeldGate final : public PowerOffGate
{
public:
    // Keeps the continuation without calling it, and a later one replaces it. While held is empty,
    // the sequence has not come to the gate; calling held opens it.
    void whenClear(std::function<void()> next) override { held = std::move(next); }
    std::function<void()> held;
};

} // namespace

class TestShutdownSequence : public QObject
{
    Q_OBJECT

private slots:
    // English and delay 0, which makes the command S.5, are what the rows expect unless they set
    // something else. Both values live in a global and not in the rig, so one row's Chinese or 3
    // minutes would otherwise reach the next.
    void init()
    {
        module1().LanguageOffset = 0;
        module1().Settings[SettingsRecord::UpsOffDelay] = 0;
    }
    void cleanup() { init(); }

    void runsTheStepsInOrder_data();
    void runsTheStepsInOrder();
    void aRefusedPowerOffWatchesAgainAndSaysWhy();
    void aRefusedPowerOffIsAskedAgainUntilAcceptedOrCalledOff_data();
    void aRefusedPowerOffIsAskedAgainUntilAcceptedOrCalledOff();
    void theRetryTimerAsksAgain();
    void aRefusalWithMainsNormalEndsTheShutdown();
    void theCloserIsNotWaitedForOnceTheRunIsStopped();
    void runsOncePerRun_data();
    void runsOncePerRun();
    void goesOnWhenTheUpsPortIsClosed();
    void aGateHoldsOnlyThePowerOff();
    void theUpsHearsNothingBeforeThePowerOffIsAnswered_data();
    void theUpsHearsNothingBeforeThePowerOffIsAnswered();
    void thePhaseFollowsTheCountdownThenTheSequence_data();
    void thePhaseFollowsTheCountdownThenTheSequence();
    void aForcedShutdownSaysWhoAsked();
    void aNutSecondaryLogsOutLastAndLeavesTheSwitchOff_data();
    void aNutSecondaryLogsOutLastAndLeavesTheSwitchOff();
    void menuAsksFirst_data();
    void menuAsksFirst();
    void aSleepKeepsTheSessionAndFallsBackToThePowerOff_data();
    void aSleepKeepsTheSessionAndFallsBackToThePowerOff();
    void theWakeWatchesAgainAndSleepsOncePerOutage_data();
    void theWakeWatchesAgainAndSleepsOncePerOutage();
};

// Four rows cross the answer to the sleep with the way the switch-off is sent. With a serial line
// the command follows the accepted answer; with a hook the flag has to exist before the request,
// because the system runs its sleep hooks as part of going to sleep.
void TestShutdownSequence::aSleepKeepsTheSessionAndFallsBackToThePowerOff_data()
{
    QTest::addColumn<ShutdownAction>("action");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("byHook");          // the switch-off left to the system's hooks
    QTest::addColumn<QStringList>("expected"); // from the log line of the shutdown on
    QTest::addColumn<ShutdownPhase>("phase");

    // First line that is compared, and the mark from which the test cuts the event list, so it
    // must match the log text exactly.
    const QString hibernateStart = QStringLiteral(
        "log: Shutdown by hibernate: no application is closed and no stop stage runs, the "
        "session is kept");
    // The reason in brackets is the one the test gives the fake power-off as the result of the
    // sleep.
    const QString refused = QStringLiteral("log: The hibernate was refused (logind Hibernate: "
                                           "Access denied): the computer is powered off instead");
    // No closer in the list: a sleep keeps the programs open. The write to the UPS comes after the
    // yes, since a refused sleep leaves the computer running.
    QTest::newRow("hibernate accepted: the UPS hears its switch-off after the answer")
        << ShutdownAction::Hibernate << true << false
        << QStringList{hibernateStart, QStringLiteral("sleep: hibernate"),
                       QStringLiteral("log: The hibernate was accepted: the UPS is told to "
                                      "switch off"),
                       QStringLiteral("ups: S.5\\r"), QStringLiteral("finished: powered off")}
        << ShutdownPhase::SleepRequested;
    // With the hook there is no "ups:" line at all, although the log still says that the UPS is
    // told; the flag written earlier does that.
    QTest::newRow("hybrid-sleep accepted, the sleep hook's flag written before the request")
        << ShutdownAction::HybridSleep << true << true
        << QStringList{QStringLiteral("log: Shutdown by hybrid-sleep: no application is closed "
                                      "and no stop stage runs, the session is kept"),
                       QStringLiteral("flag for the sleep hook: hybrid-sleep"),
                       QStringLiteral("sleep: hybrid-sleep"),
                       QStringLiteral("log: The hybrid-sleep was accepted: the UPS is told to "
                                      "switch off"),
                       QStringLiteral("finished: powered off")}
        << ShutdownPhase::SleepRequested;
    // The closer, left out for the sleep, has to run now, because a power-off does end the
    // session. From there the steps are those of an ordinary shutdown, and the UPS hears one
    // command, after the second answer.
    QTest::newRow("hibernate refused: the closer, then the power-off")
        << ShutdownAction::Hibernate << false << false
        << QStringList{hibernateStart,
                       QStringLiteral("sleep: hibernate"),
                       refused,
                       QStringLiteral("closer start"),
                       QStringLiteral("power-off"),
                       QStringLiteral("ups: S.5\\r"),
                       QStringLiteral("finished: powered off")}
        << ShutdownPhase::PowerOffRequested;
    // Two flags are in play: the one for the sleep is cleared at the refusal, and the one for the
    // shutdown is written only once the power-off is accepted.
    QTest::newRow("hibernate refused: the sleep flag cleared, the shutdown hook's written")
        << ShutdownAction::Hibernate << false << true
        << QStringList{hibernateStart,
                       QStringLiteral("flag for the sleep hook: hibernate"),
                       QStringLiteral("sleep: hibernate"),
                       QStringLiteral("sleep flag cleared"),
                       refused,
                       QStringLiteral("closer start"),
                       QStringLiteral("power-off"),
                       QStringLiteral("flag for the shutdown hook"),
                       QStringLiteral("finished: powered off")}
        << ShutdownPhase::PowerOffRequested;
}

// The gate is held by hand to show where the sleep is asked for: not before the gate opens. The
// list is compared from the log line of the sleep on, as the steps before it are the same as for a
// power-off.
void TestShutdownSequence::aSleepKeepsTheSessionAndFallsBackToThePowerOff()
{
    QFETCH(ShutdownAction, action);
    QFETCH(bool, accepted);
    QFETCH(bool, byHook);
    QFETCH(QStringList, expected);
    QFETCH(ShutdownPhase, phase);
    Rig rig;
    HookSwitchOff hook([&rig](const QString &event) { rig.note(event); });
    if (byHook)
        rig.sequence.setSwitchOff(&hook);
    rig.sequence.setAction(action);
    // Only the sleep is refused. The power-off keeps the fake's own answer, which the refused rows
    // expect to be a yes.
    if (!accepted)
        rig.powerOff.sleepResult = {false, QStringLiteral("logind Hibernate: Access denied")};
    HeldGate gate;
    rig.sequence.setPowerOffGate(&gate);

    rig.sequence.ShutdownSystem(ShutdownReason::Protection);
    // The other machines are let go first, the sleep is asked for after them.
    QVERIFY(rig.powerOff.sleeps.isEmpty());
    QVERIFY(gate.held);
    // Empties held before calling what it kept. If the sequence came to the gate again, held would
    // be set once more, and the check at the end of this test would catch it.
    std::exchange(gate.held, nullptr)();
    // Lets the fallback go on in the refused rows. In the accepted ones no closer was started, and
    // its end must change nothing.
    rig.closer.end(End::Finished);
    rig.noteNewRecords();

    // indexOf gives -1 when the log line never came; the check below then prints the whole event
    // list, which says more than a failed comparison would.
    const qsizetype from = rig.events.indexOf(expected.first());
    QVERIFY2(from >= 0, qPrintable(rig.events.join(u'\n')));
    QCOMPARE(rig.events.mid(from), expected);
    QCOMPARE(rig.sequence.phase(), phase);
    // A fallback power-off does not hold for the gate a second time.
    QVERIFY(!gate.held);
    // Asked for exactly once, also when refused: the answer to a refused sleep is the power-off,
    // not another try.
    QCOMPARE(rig.powerOff.sleeps, QList<ShutdownAction>{action});
}

// Both rows sleep once, wake, and come to a second shutdown. What differs is whether mains was
// normal in between, which decides between another sleep and the power-off.
void TestShutdownSequence::theWakeWatchesAgainAndSleepsOncePerOutage_data()
{
    QTest::addColumn<bool>("mainsBack");       // before the next shutdown
    QTest::addColumn<QStringList>("expected"); // from the wake on
    // The outage is still the one the computer slept through, so it does not sleep a second time:
    // the closer runs and the power-off follows.
    QTest::newRow("still on battery: the power-off, the closer first")
        << false
        << QStringList{QStringLiteral("log: Awake after the hibernate: mains back calls the "
                                      "shutdown off, a battery with no time left powers the "
                                      "computer off"),
                       QStringLiteral("watch again"),
                       QStringLiteral("close windows"),
                       QStringLiteral("stop polling"),
                       QStringLiteral("log: System shutdown"),
                       QStringLiteral("repaint"),
                       QStringLiteral("stop timers"),
                       QStringLiteral("log: Awake on battery after the hibernate with no battery "
                                      "time left: the computer is powered off"),
                       QStringLiteral("closer start"),
                       QStringLiteral("power-off"),
                       QStringLiteral("ups: S.5\\r"),
                       QStringLiteral("finished: powered off")};
    // Mains came back and failed again, which makes a new outage and allows a new hibernate. No
    // closer starts, and the UPS hears its command once more after the answer.
    QTest::newRow("mains back: called off, the next outage hibernates again")
        << true
        << QStringList{QStringLiteral("log: Awake after the hibernate: mains back calls the "
                                      "shutdown off, a battery with no time left powers the "
                                      "computer off"),
                       QStringLiteral("watch again"),
                       QStringLiteral("log: Mains is normal after the hibernate: the shutdown is "
                                      "called off, and the UPS is watched as before"),
                       QStringLiteral("called off"),
                       QStringLiteral("close windows"),
                       QStringLiteral("stop polling"),
                       QStringLiteral("log: System shutdown"),
                       QStringLiteral("repaint"),
                       QStringLiteral("stop timers"),
                       QStringLiteral("log: Shutdown by hibernate: no application is closed and "
                                      "no stop stage runs, the session is kept"),
                       QStringLiteral("sleep: hibernate"),
                       QStringLiteral("log: The hibernate was accepted: the UPS is told to "
                                      "switch off"),
                       QStringLiteral("ups: S.5\\r"),
                       QStringLiteral("finished: powered off")};
}

// Goes through a whole sleep first and compares only what comes after the wake.
void TestShutdownSequence::theWakeWatchesAgainAndSleepsOncePerOutage()
{
    QFETCH(bool, mainsBack);
    QFETCH(QStringList, expected);
    Rig rig;
    rig.sequence.setAction(ShutdownAction::Hibernate);
    rig.sequence.ShutdownSystem(ShutdownReason::Protection);
    QCOMPARE(rig.sequence.phase(), ShutdownPhase::SleepRequested);
    // A second call while it sleeps starts nothing.
    rig.sequence.ShutdownSystem(ShutdownReason::Protection);
    // Still one request: the phase is SleepRequested, and a shutdown called for in that phase is
    // ignored.
    QCOMPARE(rig.powerOff.sleeps.size(), 1);
    // Takes in the records of the first run before the mark is set; without this they would turn
    // up behind it, among the events of the wake.
    rig.noteNewRecords();
    const qsizetype woke = rig.events.size();

    // Brings the sequence back to Idle, from where a new shutdown can begin. The test calls it
    // directly, as nothing here really sleeps.
    rig.sequence.awoken();
    QCOMPARE(rig.sequence.phase(), ShutdownPhase::Idle);
    // Normal, then failed: the first change calls the shutdown off, the second starts the new
    // outage. Without both, the sequence would go on with the old one.
    if (mainsBack) {
        rig.setMainsFailed(false);
        rig.setMainsFailed(true);
    }
    rig.sequence.ShutdownSystem(ShutdownReason::Protection);
    // Needed only on the way to the power-off, where the closer runs. After the second hibernate
    // it must have no effect.
    rig.closer.end(End::Finished);
    rig.noteNewRecords();
    QCOMPARE(rig.events.mid(woke), expected);
    QCOMPARE(rig.sequence.phase(),
             mainsBack ? ShutdownPhase::SleepRequested : ShutdownPhase::PowerOffRequested);
}

// The rows vary who asked, the language, the delay and how the closer ends. Whatever the closer
// reports, the rest of the steps follow, with a log line saying what became of it.
void TestShutdownSequence::runsTheStepsInOrder_data()
{
    QTest::addColumn<ShutdownReason>("reason");
    // 0 is English and 1000 Chinese; the offset chooses both the status text and the log text.
    QTest::addColumn<int>("languageOffset");
    QTest::addColumn<int>("upsOffDelay");
    // Set: the closer reports this during its start; unset: it ends later, as Finished
    // unless `laterEnd` says otherwise.
    QTest::addColumn<std::optional<End>>("endAtStart");
    // Held as an int and turned back into End by the test. It counts only when endAtStart is
    // unset; the rows that set it pass Finished just to fill the column.
    QTest::addColumn<int>("laterEnd");
    // The path or reason that the fake reports with its end, and that the log line has to repeat.
    // Empty where the closer ends normally, which is not logged.
    QTest::addColumn<QString>("closerDetail");
    QTest::addColumn<QStringList>("expected");

    // The start shared by the English rows. The Chinese row writes its own, because the text of
    // Label13 differs.
    const QStringList head{QStringLiteral("close windows"), QStringLiteral("stop polling"),
                           QStringLiteral("Label13: Saving files and exit windows...")};
    // The end shared by the rows with delay 0. The power-off comes before the write to the UPS;
    // the row with delay 3 spells its steps out because its command is S03.
    const QStringList tail{QStringLiteral("power-off"), QStringLiteral("ups: S.5\\r"),
                           QStringLiteral("finished: powered off")};
    const int finishedLater = int(End::Finished);

    // The log record stands before "repaint" and the closer starts after "stop timers", so a
    // countdown cannot fire again while the closer is waited for.
    QTest::newRow("countdown, closer ends by itself")
        << ShutdownReason::Protection << 0 << 0 << std::optional<End>() << finishedLater
        << QString()
        << head +
               QStringList{QStringLiteral("log: System shutdown"), QStringLiteral("repaint"),
                           QStringLiteral("stop timers"), QStringLiteral("closer start")} +
               tail;
    // Only a scheduled shutdown adds a date record, here with code 0, right behind its log line.
    QTest::newRow("schedule writes a scheduled-shutdown record")
        << ShutdownReason::Schedule << 0 << 3 << std::optional<End>() << finishedLater << QString()
        << head + QStringList{QStringLiteral("log: It's time shutdown ups"),
                              QStringLiteral("daterec: 0"),
                              QStringLiteral("repaint"),
                              QStringLiteral("stop timers"),
                              QStringLiteral("closer start"),
                              QStringLiteral("power-off"),
                              QStringLiteral("ups: S03\\r"),
                              QStringLiteral("finished: powered off")};
    // Shows that the Chinese log text survives the way through the ANSI file and back.
    QTest::newRow("menu, in chinese")
        << ShutdownReason::Menu << 1000 << 0 << std::optional<End>() << finishedLater << QString()
        << QStringList{QStringLiteral("close windows"),
                       QStringLiteral("stop polling"),
                       QStringLiteral("Label13: 正在保存文件和退出WINDOWS..."),
                       QStringLiteral("log: 用菜单关闭了系统"),
                       QStringLiteral("repaint"),
                       QStringLiteral("stop timers"),
                       QStringLiteral("closer start")} +
               tail;
    // A closer that cannot be started reports it during the start, so the whole sequence runs
    // within a single call and nothing is waited for.
    QTest::newRow("closer missing: on at once")
        << ShutdownReason::Protection << 0 << 0 << std::optional<End>(End::NotStarted)
        << finishedLater << "/opt/kestrel/exit.exe: No such file or directory"
        << head +
               QStringList{
                   QStringLiteral("log: System shutdown"), QStringLiteral("repaint"),
                   QStringLiteral("stop timers"), QStringLiteral("closer start"),
                   QStringLiteral("log: Application closer not started: /opt/kestrel/exit.exe: "
                                  "No such file or directory")} +
               tail;
    // A service's closer is a pre-shutdown hook that a machine may not have: no fault.
    QTest::newRow("no closer installed: on at once")
        << ShutdownReason::Protection << 0 << 0 << std::optional<End>(End::NotInstalled)
        << finishedLater << "/var/lib/kestrel-monitor/exit.exe"
        << head +
               QStringList{QStringLiteral("log: System shutdown"), QStringLiteral("repaint"),
                           QStringLiteral("stop timers"), QStringLiteral("closer start"),
                           QStringLiteral("log: No application closer at "
                                          "/var/lib/kestrel-monitor/exit.exe: nothing to close "
                                          "first")} +
               tail;
    // Ends later like the first row, but as TimedOut: the log line names the time and the
    // power-off goes on.
    QTest::newRow("closer past its limit: on without it")
        << ShutdownReason::Protection << 0 << 0 << std::optional<End>() << int(End::TimedOut)
        << "still running after 40 s"
        << head +
               QStringList{
                   QStringLiteral("log: System shutdown"), QStringLiteral("repaint"),
                   QStringLiteral("stop timers"), QStringLiteral("closer start"),
                   QStringLiteral("log: Application closer still running after 40 s: shutting "
                                  "down without it")} +
               tail;
}

void TestShutdownSequence::runsTheStepsInOrder()
{
    QFETCH(ShutdownReason, reason);
    QFETCH(int, languageOffset);
    QFETCH(int, upsOffDelay);
    QFETCH(std::optional<End>, endAtStart);
    QFETCH(int, laterEnd);
    QFETCH(QString, closerDetail);
    QFETCH(QStringList, expected);
    // Global settings, so they are set before the sequence is built and run; init puts them back
    // after the row.
    module1().LanguageOffset = int16_t(languageOffset);
    module1().Settings[SettingsRecord::UpsOffDelay] = int16_t(upsOffDelay);
    Rig rig;
    rig.closer.endAtStart = endAtStart;
    rig.closer.detail = closerDetail;

    rig.sequence.ShutdownSystem(reason);
    QVERIFY(shutdownBegun(rig.sequence.phase()));

    // With an end during the start the call has already run through, and there is no moment of
    // waiting to look at.
    if (!endAtStart) {
        // Waiting for the closer: the call has returned and nothing after its start happened.
        const qsizetype waitingAt = expected.indexOf(QStringLiteral("closer start")) + 1;
        rig.noteNewRecords();
        // The expected list is cut just behind "closer start". In the first row that is entry 6,
        // so the first 7 lines must be there and nothing more.
        QCOMPARE(rig.events, expected.mid(0, waitingAt));
        QCOMPARE(rig.powerOff.powerOffCalls, 0);
        rig.closer.end(End(laterEnd));
    }
    rig.noteNewRecords();
    // The complete list is compared, so a step done twice fails as surely as a missing one.
    QCOMPARE(rig.events, expected);
    QCOMPARE(rig.closer.starts, 1);
    QCOMPARE(rig.powerOff.powerOffCalls, 1);
}

// Follows one refusal through everything that reports it: the two signals, the log, the status
// line, the phase and the pending retry.
void TestShutdownSequence::aRefusedPowerOffWatchesAgainAndSaysWhy()
{
    Rig rig;
    // The answer comes during the request, as answerLater is not set; ending the closer therefore
    // carries the run straight on to the refusal.
    rig.powerOff.result = {false, QStringLiteral("logind: Access denied")};
    QSignalSpy finished(&rig.sequence, &ShutdownSequence::finished);
    QSignalSpy refused(&rig.sequence, &ShutdownSequence::powerOffRefused);

    rig.sequence.ShutdownSystem(ShutdownReason::Protection);
    // The closer has been started and not ended, so nothing has been asked yet.
    QCOMPARE(rig.sequence.phase(), ShutdownPhase::Begun);
    rig.closer.end(End::Finished);

    // The signal comes for a refusal as well, with false and the reason, so a receiver must look
    // at its first argument.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toBool(), false);
    QCOMPARE(finished[0][1].toString(), QStringLiteral("logind: Access denied"));
    // The timers are stopped before the request goes out, and after the refusal the sequence asks
    // for the UPS to be watched again.
    QVERIFY(rig.events.indexOf(QStringLiteral("stop timers")) <
            rig.events.indexOf(QStringLiteral("power-off")));
    rig.noteNewRecords();
    // The UPS is not told to switch off a computer that stays on; the UPS is read again, and
    // the status line says the power-off is asked again.
    QCOMPARE(rig.events.mid(rig.events.indexOf(QStringLiteral("power-off"))),
             (QStringList{QStringLiteral("power-off"),
                          QStringLiteral(
                              "log: Power-off refused: logind: Access denied; the UPS was not told "
                              "to switch off"),
                          QStringLiteral("watch again"),
                          QStringLiteral("Label13: Power-off refused: asked again every 30 s"),
                          QStringLiteral("finished: refused: logind: Access denied")}));
    QCOMPARE(rig.ups.outputCalls, 0);
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused[0][0].toString(), QStringLiteral("logind: Access denied"));
    // Not Idle: mains is still failed in this rig, so the sequence keeps asking. With mains normal
    // it would end at once, as aRefusalWithMainsNormalEndsTheShutdown shows.
    QCOMPARE(rig.sequence.phase(), ShutdownPhase::Refused);
    QCOMPARE(rig.sequence.refusal(), QStringLiteral("logind: Access denied"));
    QVERIFY(rig.sequence.retryPending());
    // The default, which the status line gives as 30 s; a changed interval has to agree with that
    // text.
    QCOMPARE(rig.sequence.retryInterval(), ShutdownSequence::RetryInterval);
}

// Rows are small scripts. Every one starts with a refusal; what follows decides whether the
// request is repeated, accepted or called off.
void TestShutdownSequence::aRefusedPowerOffIsAskedAgainUntilAcceptedOrCalledOff_data()
{
    // Steps: "refuse WHY", "accept" (the answer to the request out), "try" (the retry timer's
    // tick), "mains back", "shutdown" (a new outage's count at zero).
    QTest::addColumn<QStringList>("steps");
    // What follows the first request, in order.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("phase");

    // Written for the first refusal. A repeated one has its own wording with "again", and is
    // logged only when the reason differs from the last.
    const QString refused = QStringLiteral("log: Power-off refused: no rights; the UPS was not "
                                           "told to switch off");
    const QString label = QStringLiteral("Label13: Power-off refused: asked again every 30 s");
    // Logged when mains is normal and no answer is outstanding; it comes just before the "called
    // off" signal.
    const QString calledOff = QStringLiteral("log: Mains is normal: the refused power-off is not "
                                             "asked for again, and the UPS is watched as before");
    // The five events that open each expected list. Watching resumes before the label is changed,
    // and "finished" comes last.
    const QStringList firstRefusal{QStringLiteral("power-off"), refused,
                                   QStringLiteral("watch again"), label,
                                   QStringLiteral("finished: refused: no rights")};

    // Only the accepted request has the UPS switch off, and nothing starts again under it.
    const QStringList acceptedLater{
        QStringLiteral("power-off"),
        QStringLiteral("log: Power-off accepted when asked again: the UPS is told to switch off"),
        QStringLiteral("stop polling"),
        QStringLiteral("stop timers"),
        QStringLiteral("ups: S.5\\r"),
        QStringLiteral("finished: powered off")};
    // Polling and timers are stopped a second time, because they were taken up again after the
    // refusal. The closer is not started again: it ran before the first request.
    QTest::newRow("refused, then accepted")
        << QStringList{QStringLiteral("refuse no rights"), QStringLiteral("try"),
                       QStringLiteral("accept")}
        << firstRefusal + acceptedLater << "power-off requested";
    // The same answer again says nothing new; another one is logged.
    QTest::newRow("refused again: logged when the reason changes")
        << QStringList{QStringLiteral("refuse no rights"),
                       QStringLiteral("try"),
                       QStringLiteral("refuse no rights"),
                       QStringLiteral("try"),
                       QStringLiteral("refuse no answer within 10 s"),
                       QStringLiteral("try"),
                       QStringLiteral("refuse no answer within 10 s")}
        << firstRefusal +
               QStringList{QStringLiteral("power-off"),
                           QStringLiteral("finished: refused: no rights"),
                           QStringLiteral("power-off"),
                           QStringLiteral("log: Power-off refused again: no answer within 10 s; "
                                          "the UPS was not told to switch off"),
                           QStringLiteral("finished: refused: no answer within 10 s"),
                           QStringLiteral("power-off"),
                           QStringLiteral("finished: refused: no answer within 10 s")}
        << "refused";
    // The tick after the call-off leaves no trace in the list, so a timer event that arrives late
    // does no harm.
    QTest::newRow("mains back calls it off")
        << QStringList{QStringLiteral("refuse no rights"), QStringLiteral("mains back"),
                       QStringLiteral("try")}
        << firstRefusal + QStringList{calledOff, QStringLiteral("called off")} << "idle";
    // Once begun, an accepted power-off still ends it.
    QTest::newRow("mains back while a try is out, which is accepted")
        << QStringList{QStringLiteral("refuse no rights"), QStringLiteral("try"),
                       QStringLiteral("mains back"), QStringLiteral("accept")}
        << firstRefusal + acceptedLater << "power-off requested";
    // While the request is out, mains coming back changes nothing yet, since a yes would still
    // power the computer off. Only the refusal lets the call-off through, and as its reason is the
    // old one, it is not logged again.
    QTest::newRow("mains back while a try is out, which is refused")
        << QStringList{QStringLiteral("refuse no rights"), QStringLiteral("try"),
                       QStringLiteral("mains back"), QStringLiteral("refuse no rights")}
        << firstRefusal + QStringList{QStringLiteral("power-off"), calledOff,
                                      QStringLiteral("called off"),
                                      QStringLiteral("finished: refused: no rights")}
        << "idle";
    // Called off, the next outage's shutdown runs from the start: the closer again.
    QTest::newRow("a later outage shuts down anew")
        << QStringList{QStringLiteral("refuse no rights"), QStringLiteral("mains back"),
                       QStringLiteral("shutdown"), QStringLiteral("accept")}
        << firstRefusal + QStringList{calledOff,
                                      QStringLiteral("called off"),
                                      QStringLiteral("close windows"),
                                      QStringLiteral("stop polling"),
                                      QStringLiteral("Label13: Saving files and exit windows..."),
                                      QStringLiteral("log: System shutdown"),
                                      QStringLiteral("repaint"),
                                      QStringLiteral("stop timers"),
                                      QStringLiteral("closer start"),
                                      QStringLiteral("power-off"),
                                      QStringLiteral("ups: S.5\\r"),
                                      QStringLiteral("finished: powered off")}
        << "power-off requested";
}

void TestShutdownSequence::aRefusedPowerOffIsAskedAgainUntilAcceptedOrCalledOff()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, events);
    QFETCH(QString, phase);
    Rig rig;
    // The fake keeps its answer until answer() is called, so steps can be put between the request
    // and its answer.
    rig.powerOff.answerLater = true;
    // The closer ends within its start, so the call below goes right on to the first power-off
    // request.
    rig.closer.endAtStart = End::Finished;
    rig.sequence.ShutdownSystem(ShutdownReason::Protection);
    // The steps before the request are checked elsewhere; the comparison begins with the request
    // itself. Finding it at 0 would mean that nothing had led up to it.
    const qsizetype asked = rig.events.indexOf(QStringLiteral("power-off"));
    QVERIFY(asked > 0);

    for (const QString &step : std::as_const(steps)) {
        // "refuse " has 7 characters, so "refuse no rights" gives the reason "no rights". The
        // result is set just before the answer is let go, because it can differ from one try to
        // the next.
        if (step.startsWith(QLatin1String("refuse "))) {
            rig.powerOff.result = {false, step.mid(7)};
            rig.powerOff.answer();
        } else if (step == QLatin1String("accept")) {
            rig.powerOff.result = {true, QString()};
            rig.powerOff.answer();
        } else if (step == QLatin1String("try")) {
            // Called in place of the timer, so that no row has to wait for the 30 s interval.
            rig.sequence.retryTick();
        } else if (step == QLatin1String("mains back")) {
            rig.setMainsFailed(false);
        } else if (step == QLatin1String("shutdown")) {
            // A new outage has to begin first: without it mains would count as normal, as in a
            // shutdown from the menu.
            rig.setMainsFailed(true);
            rig.sequence.ShutdownSystem(ShutdownReason::Protection);
        }
    }
    rig.noteNewRecords();
    QCOMPARE(rig.events.mid(asked), events);
    QCOMPARE(phaseName(rig.sequence.phase()), phase);
    // Asked again only while refused and mains failed.
    QCOMPARE(rig.sequence.retryPending(), phase == QLatin1String("refused"));
    // One write after an accepted request and none otherwise, however many tries there were.
    QCOMPARE(rig.ups.outputCalls, phase == QLatin1String("power-off requested") ? 1 : 0);
}

// The only test that lets the real timer run. The rows above call the tick themselves and would
// not notice a timer that is never started.
void TestShutdownSequence::theRetryTimerAsksAgain()
{
    Rig rig;
    rig.powerOff.result = {false, QStringLiteral("no rights")};
    rig.closer.endAtStart = End::Finished;
    // Set before the first refusal, so that the wait that follows it is already 20 ms instead of
    // 30 s.
    rig.sequence.setRetryInterval(std::chrono::milliseconds(20));
    rig.sequence.ShutdownSystem(ShutdownReason::Protection);
    QCOMPARE(rig.powerOff.powerOffCalls, 1);
    // Waits in the event loop until the timer has asked at least twice more. It asks for 3 or more
    // because several ticks can pass between two looks.
    QTRY_VERIFY(rig.powerOff.powerOffCalls >= 3);
    rig.powerOff.result = {true, QString()};
    QTRY_COMPARE(rig.sequence.phase(), ShutdownPhase::PowerOffRequested);
    const int calls = rig.powerOff.powerOffCalls;
    // Five intervals of 20 ms. A timer still running after the accepted request would ask again
    // within that time, and the count would no longer match.
    QTest::qWait(100);
    QCOMPARE(rig.powerOff.powerOffCalls, calls);
    QCOMPARE(rig.ups.outputCalls, 1);
}

// A menu's or the schedule's shutdown with mains normal: refused, it ends there; the menu may
// ask again, and the program watches the UPS as before.
void TestShutdownSequence::aRefusalWithMainsNormalEndsTheShutdown()
{
    Rig rig;
    // The rig starts with mains failed; this makes the shutdown one that no outage stands behind.
    rig.setMainsFailed(false);
    rig.powerOff.result = {false, QStringLiteral("no rights")};
    rig.closer.endAtStart = End::Finished;
    QSignalSpy refused(&rig.sequence, &ShutdownSequence::powerOffRefused);
    rig.sequence.ShutdownSystem(ShutdownReason::Menu);

    QCOMPARE(refused.size(), 1);
    // Back to Idle in the same run: there is no outage to ask again for.
    QCOMPARE(rig.sequence.phase(), ShutdownPhase::Idle);
    QVERIFY(!rig.sequence.retryPending());
    rig.noteNewRecords();
    // The order is that of a refusal followed at once by the call-off. Label13 is not given the
    // text about asking again, since nothing will be asked.
    QCOMPARE(rig.events.mid(rig.events.indexOf(QStringLiteral("power-off"))),
             (QStringList{QStringLiteral("power-off"),
                          QStringLiteral("log: Power-off refused: no rights; the UPS was not told "
                                         "to switch off"),
                          QStringLiteral("watch again"),
                          QStringLiteral("log: Mains is normal: the refused power-off is not "
                                         "asked for again, and the UPS is watched as before"),
                          QStringLiteral("called off"),
                          QStringLiteral("finished: refused: no rights")}));
    // Nothing is left over from the refused run: the sequence begins anew, with the closer, and
    // asks a second time.
    rig.sequence.ShutdownSystem(ShutdownReason::Menu);
    QCOMPARE(rig.closer.starts, 2);
    QCOMPARE(rig.powerOff.powerOffCalls, 2);
}

// The two moments at which a second caller can arrive: while the closer is awaited (Begun), and
// while a refused power-off waits for its next try (Refused).
void TestShutdownSequence::runsOncePerRun_data()
{
    QTest::addColumn<bool>("closerEndedFirst");
    QTest::newRow("second caller while the closer runs") << false;
    QTest::newRow("second caller after a refused power-off") << true;
}

void TestShutdownSequence::runsOncePerRun()
{
    QFETCH(bool, closerEndedFirst);
    FakeMessageBoxes boxes;
    // Should the menu ask its question, the answer is yes, so a second shutdown cannot be held
    // back by the answer alone.
    boxes.answers << MessageBoxes::Answer::Yes;
    Rig rig;
    // Refused with mains failed, so the run stays open and later callers meet a sequence that has
    // not ended.
    rig.powerOff.result = {false, QStringLiteral("no")};
    rig.sequence.ShutdownSystem(ShutdownReason::Protection);
    if (closerEndedFirst)
        rig.closer.end(End::Finished);
    const QStringList afterFirst = rig.events;

    // The schedule and the menu come later: neither starts a second sequence.
    rig.sequence.ShutdownSystem(ShutdownReason::Schedule);
    rig.sequence.menuShutDown();
    // A forced shutdown normally logs who asked before the first step. While one is under way it
    // must not even do that, as the checks below show.
    rig.sequence.forceShutdown(QStringLiteral("Shutdown forced by the NUT primary"));
    if (!closerEndedFirst)
        rig.closer.end(End::Finished);
    // A closer that reports twice does not power off twice.
    rig.closer.end(End::Finished);

    QCOMPARE(rig.closer.starts, 1);
    // The power-off was refused, so the UPS must not have heard a thing.
    QCOMPARE(rig.ups.writes, QList<QByteArray>());
    QCOMPARE(rig.powerOff.powerOffCalls, 1);
    rig.noteNewRecords();
    // One such record in all: neither of the later callers has written the text of its own reason,
    // nor has the schedule left a date record.
    QCOMPARE(rig.events.count(QStringLiteral("log: System shutdown")), 1);
    QVERIFY(!rig.events.contains(QStringLiteral("log: It's time shutdown ups")));
    QVERIFY(!rig.events.contains(QStringLiteral("log: Shutdown forced by the NUT primary")));
    QVERIFY(!rig.events.contains(QStringLiteral("daterec: 0")));
    QCOMPARE(rig.events.count(QStringLiteral("close windows")), 1);
    if (closerEndedFirst)
        QCOMPARE(rig.events.mid(0, afterFirst.size()), afterFirst);
}

// A closed port costs only the switch-off of the UPS. The computer is still powered off, and the
// log says that the command was not sent.
void TestShutdownSequence::goesOnWhenTheUpsPortIsClosed()
{
    Rig rig;
    rig.ups.open = false;
    rig.closer.endAtStart = End::Finished;

    rig.sequence.ShutdownSystem(ShutdownReason::Protection);

    rig.noteNewRecords();
    QCOMPARE(rig.ups.outputCalls, 0);
    // indexOf gives -1 if the record is missing, and the comparison with the place of the
    // power-off below then fails as well.
    const qsizetype said = rig.events.indexOf(
        QStringLiteral("log: UPS switch-off command not sent: the UPS port is closed"));
    QVERIFY(said > rig.events.indexOf(QStringLiteral("power-off")));
    QCOMPARE(rig.powerOff.powerOffCalls, 1);
    QCOMPARE(rig.events.last(), QStringLiteral("finished: powered off"));
}

// An optional without a value stands for a box that is closed without choosing; it has to count as
// a no.
void TestShutdownSequence::menuAsksFirst_data()
{
    QTest::addColumn<int>("languageOffset");
    QTest::addColumn<std::optional<MessageBoxes::Answer>>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("runs");
    const QString english = QStringLiteral("Are you sure to shutdown?");
    QTest::newRow("no") << 0 << std::optional(MessageBoxes::Answer::No) << english << false;
    QTest::newRow("box closed without an answer")
        << 0 << std::optional<MessageBoxes::Answer>() << english << false;
    QTest::newRow("yes") << 0 << std::optional(MessageBoxes::Answer::Yes) << english << true;
    QTest::newRow("yes, in chinese")
        << 1000 << std::optional(MessageBoxes::Answer::Yes)
        << QStringLiteral("是否真要退出系统并关闭计算机和UPS？") << true;
}

void TestShutdownSequence::menuAsksFirst()
{
    QFETCH(int, languageOffset);
    QFETCH(std::optional<MessageBoxes::Answer>, answer);
    QFETCH(QString, question);
    QFETCH(bool, runs);
    module1().LanguageOffset = int16_t(languageOffset);
    FakeMessageBoxes boxes;
    // With nothing queued the fake has no answer to give, which is the row of the closed box.
    if (answer)
        boxes.answers << *answer;
    Rig rig;

    // The result tells the caller whether the shutdown was started, not whether the power-off was
    // accepted: the closer has not even ended here.
    QCOMPARE(rig.sequence.menuShutDown(), runs);

    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].icon, MessageBoxes::Icon::Question);
    QCOMPARE(boxes.shown[0].buttons, MessageBoxes::Buttons::YesNo);
    QCOMPARE(boxes.shown[0].text, question);
    QCOMPARE(boxes.shown[0].title, QStringLiteral("Kestrel"));
    // No is the default button, so a key pressed by mistake does not shut the computer down.
    QCOMPARE(boxes.shown[0].defaultAnswer, MessageBoxes::Answer::No);
    QCOMPARE(shutdownBegun(rig.sequence.phase()), runs);
    rig.noteNewRecords();
    if (!runs) {
        QCOMPARE(rig.events, QStringList());
        // A declined question leaves nothing behind, not even a log file with no records in it.
        QVERIFY(!QFile::exists(rig.folder.filePath(QStringLiteral("System.log"))));
        QCOMPARE(rig.ups.outputCalls, 0);
        QCOMPARE(rig.closer.starts, 0);
        return;
    }
    // Entry 3 follows "close windows", "stop polling" and the text of Label13. LoadText takes the
    // language in force, so this holds for the English and the Chinese row.
    QCOMPARE(rig.events.at(3), QStringLiteral("log: ") + LoadText(TextId::ShutdownByMenu));
    QCOMPARE(rig.closer.starts, 1);
}

// The gate stands between the closer's end and the power-off: all steps before it run as usual,
// and the command to the UPS waits along with the power-off.
void TestShutdownSequence::aGateHoldsOnlyThePowerOff()
{
    Rig rig;
    HeldGate gate;
    rig.sequence.setPowerOffGate(&gate);
    int begun = 0;
    // The signal has to come before the first step. A failed check inside the handler leaves only
    // the handler, so the counter stays at 0 and the check of begun fails too.
    QObject::connect(&rig.sequence, &ShutdownSequence::begun, &rig.sequence, [&] {
        QVERIFY(rig.events.isEmpty()); // before the first step
        ++begun;
    });
    rig.sequence.ShutdownSystem(ShutdownReason::Protection);
    rig.closer.end(End::Finished);

    QCOMPARE(begun, 1);
    QVERIFY(rig.events.contains(QStringLiteral("closer start")));
    QVERIFY(!rig.events.contains(QStringLiteral("power-off")));
    // The other machines still shutting down are not cut by the UPS either.
    QCOMPARE(rig.ups.outputCalls, 0);
    // Still Begun with the closer ended: the phase moves on only when the power-off has been
    // answered.
    QCOMPARE(rig.sequence.phase(), ShutdownPhase::Begun);
    QVERIFY(gate.held);
    // Opens the gate. The fake answers the request at once, so the three last events are there
    // when this call returns.
    gate.held();
    QCOMPARE(rig.events.count(QStringLiteral("power-off")), 1);
    QCOMPARE(rig.events.mid(rig.events.size() - 3),
             (QStringList{QStringLiteral("power-off"), QStringLiteral("ups: S.5\\r"),
                          QStringLiteral("finished: powered off")}));
    QCOMPARE(rig.sequence.phase(), ShutdownPhase::PowerOffRequested);
}

// Both rows run the same way up to the answer; the lists hold only what comes after it.
void TestShutdownSequence::theUpsHearsNothingBeforeThePowerOffIsAnswered_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("afterTheAnswer");
    QTest::newRow("accepted") << true
                              << QStringList{QStringLiteral("ups: S.5\\r"),
                                             QStringLiteral("finished: powered off")};
    QTest::newRow("refused")
        << false
        << QStringList{QStringLiteral("log: Power-off refused: logind: Access denied; the UPS was "
                                      "not told to switch off"),
                       QStringLiteral("watch again"),
                       QStringLiteral("Label13: Power-off refused: asked again every 30 s"),
                       QStringLiteral("finished: refused: logind: Access denied")};
}

// logind or the configured command may take seconds to answer; the event loop runs meanwhile.
void TestShutdownSequence::theUpsHearsNothingBeforeThePowerOffIsAnswered()
{
    QFETCH(bool, accepted);
    QFETCH(QStringList, afterTheAnswer);
    Rig rig;
    rig.powerOff.answerLater = true;
    if (!accepted)
        rig.powerOff.result = {false, QStringLiteral("logind: Access denied")};
    // The gate gives the test a continuation that it can call a second time, as if a machine
    // reported late.
    HeldGate gate;
    rig.sequence.setPowerOffGate(&gate);
    QSignalSpy refused(&rig.sequence, &ShutdownSequence::powerOffRefused);

    rig.sequence.ShutdownSystem(ShutdownReason::Protection);
    rig.closer.end(End::Finished);
    gate.held();
    rig.noteNewRecords();
    // The request is the last thing that happened: it is out, and neither a UPS command nor a log
    // line has followed.
    QCOMPARE(rig.events.last(), QStringLiteral("power-off"));
    const qsizetype asked = rig.events.size();

    // Whatever comes while the answer is awaited asks for no second power-off.
    gate.held();
    // The closer had ended before; a second end must not bring the sequence back to the gate or to
    // the request.
    rig.closer.end(End::Finished);
    rig.sequence.ShutdownSystem(ShutdownReason::Schedule);
    rig.sequence.forceShutdown(QStringLiteral("Shutdown asked for by a network client"));
    rig.noteNewRecords();
    // Comparing the size is enough, as events are only ever added. It covers the log too, so the
    // ignored callers have left no record either.
    QCOMPARE(rig.events.size(), asked);
    QCOMPARE(rig.ups.outputCalls, 0);
    QCOMPARE(rig.sequence.phase(), ShutdownPhase::Begun);

    // Only now does the sequence learn the result, and everything that depends on it happens
    // within this call.
    rig.powerOff.answer();
    rig.noteNewRecords();
    QCOMPARE(rig.events.mid(asked), afterTheAnswer);
    QCOMPARE(rig.ups.outputCalls, accepted ? 1 : 0);
    QCOMPARE(refused.size(), accepted ? 0 : 1);
    QCOMPARE(rig.sequence.phase(),
             accepted ? ShutdownPhase::PowerOffRequested : ShutdownPhase::Refused);
    // A second answer (a late one after a limit, say) changes nothing.
    rig.powerOff.answer();
    QCOMPARE(rig.ups.outputCalls, accepted ? 1 : 0);
    QCOMPARE(rig.powerOff.powerOffCalls, 1);
    // The second answer adds no event at all, neither another "finished" nor another log line.
    QCOMPARE(rig.events.size(), asked + afterTheAnswer.size());
}

// The countdown may change the phase only between Idle and Counting. Once a shutdown has begun,
// its start and stop are ignored, and the phase follows the sequence alone.
void TestShutdownSequence::thePhaseFollowsTheCountdownThenTheSequence_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("phases"); // each change, in order

    QTest::newRow("a count that ends with the mains back")
        << QStringList{QStringLiteral("count"), QStringLiteral("stop")}
        << QStringList{QStringLiteral("counting"), QStringLiteral("idle")};
    // The sequence stops the countdown's timer once it has begun.
    QTest::newRow("the count at zero begins the shutdown")
        << QStringList{QStringLiteral("count"), QStringLiteral("shutdown"), QStringLiteral("stop"),
                       QStringLiteral("accept")}
        << QStringList{QStringLiteral("counting"), QStringLiteral("begun"),
                       QStringLiteral("power-off requested")};
    // The two counts and the stop add nothing: one comes during Begun, the other after the
    // refusal, and the list goes straight from "begun" to "refused".
    QTest::newRow("a count while the answer is awaited")
        << QStringList{QStringLiteral("shutdown"), QStringLiteral("count"), QStringLiteral("stop"),
                       QStringLiteral("refuse"), QStringLiteral("count")}
        << QStringList{QStringLiteral("begun"), QStringLiteral("refused")};
    QTest::newRow("nothing counts after the power-off")
        << QStringList{QStringLiteral("shutdown"), QStringLiteral("accept"),
                       QStringLiteral("count"), QStringLiteral("stop")}
        << QStringList{QStringLiteral("begun"), QStringLiteral("power-off requested")};
}

void TestShutdownSequence::thePhaseFollowsTheCountdownThenTheSequence()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, phases);
    Rig rig;
    rig.powerOff.answerLater = true;
    rig.closer.endAtStart = End::Finished;
    QStringList seen;
    // Inside the signal phase() must already give the new value, so that a receiver may use either
    // one. The list holds changes only; the Idle at the start is checked apart.
    QObject::connect(&rig.sequence, &ShutdownSequence::phaseChanged, &rig.sequence,
                     [&](ShutdownPhase phase) {
                         QCOMPARE(phase, rig.sequence.phase());
                         seen << phaseName(phase);
                     });
    QCOMPARE(rig.sequence.phase(), ShutdownPhase::Idle);

    for (const QString &step : steps) {
        if (step == QLatin1String("count") || step == QLatin1String("stop")) {
            rig.sequence.countdownRunning(step == QLatin1String("count"));
        } else if (step == QLatin1String("shutdown")) {
            rig.sequence.ShutdownSystem(ShutdownReason::Protection);
        } else {
            // Any step that is not a count, a stop or a shutdown is an answer. The reason "no" is
            // passed along with a yes as well, where it is of no use.
            rig.powerOff.result = {step == QLatin1String("accept"), QStringLiteral("no")};
            rig.powerOff.answer();
        }
    }
    QCOMPARE(seen, phases);
}

// Skipping the closer is not skipping the gate: the sequence goes on from the closer's end as
// usual and still waits for the other machines.
void TestShutdownSequence::theCloserIsNotWaitedForOnceTheRunIsStopped()
{
    Rig rig;
    HeldGate gate;
    rig.sequence.setPowerOffGate(&gate);
    rig.sequence.ShutdownSystem(ShutdownReason::Protection);
    QVERIFY(rig.sequence.closerAwaited());

    // Stands in for the closer's end, which may now never come; from here on an end that does
    // arrive is ignored.
    rig.sequence.goOnWithoutCloser();
    QVERIFY(!rig.sequence.closerAwaited());
    // The other machines are still waited for.
    QVERIFY(gate.held);
    QCOMPARE(rig.powerOff.powerOffCalls, 0);
    gate.held();
    QCOMPARE(rig.powerOff.powerOffCalls, 1);
    // The closer's end, coming after all, is no step any more.
    rig.closer.end(End::Finished);
    // Nothing is awaited any more, so a repeated call must not ask for a second power-off.
    rig.sequence.goOnWithoutCloser();
    QCOMPARE(rig.powerOff.powerOffCalls, 1);
    rig.noteNewRecords();
    QCOMPARE(rig.events.mid(rig.events.size() - 3),
             (QStringList{QStringLiteral("power-off"), QStringLiteral("ups: S.5\\r"),
                          QStringLiteral("finished: powered off")}));
}

// The text given by the caller is logged before the first step, and the ordinary record "System
// shutdown" still follows in its usual place.
void TestShutdownSequence::aForcedShutdownSaysWhoAsked()
{
    Rig rig;
    rig.closer.endAtStart = End::Finished;
    rig.sequence.forceShutdown(QStringLiteral("Shutdown asked for by a network client"));
    rig.noteNewRecords();
    QCOMPARE(rig.events.mid(0, 5),
             (QStringList{QStringLiteral("log: Shutdown asked for by a network client"),
                          QStringLiteral("close windows"), QStringLiteral("stop polling"),
                          QStringLiteral("Label13: Saving files and exit windows..."),
                          QStringLiteral("log: System shutdown")}));
    QCOMPARE(rig.events.last(), QStringLiteral("finished: powered off"));
}

// Two waits can be added before the logout, each on its own or both together. With both, the
// network clients come first and the end of the session second.
void TestShutdownSequence::aNutSecondaryLogsOutLastAndLeavesTheSwitchOff_data()
{
    QTest::addColumn<bool>("networkClients");
    QTest::addColumn<bool>("sessionEnd");
    QTest::newRow("alone") << false << false;
    // Our own network server's gate is set up after the NUT steps, once the run owns its lock.
    QTest::newRow("after our network clients") << true << false;
    // A desktop following the service ends its session before it logs out.
    QTest::newRow("after the session's end") << false << true;
    QTest::newRow("after the clients, then the session's end") << true << true;
}

void TestShutdownSequence::aNutSecondaryLogsOutLastAndLeavesTheSwitchOff()
{
    QFETCH(bool, networkClients);
    QFETCH(bool, sessionEnd);
    Rig rig;
    UpsSourceConfig config;
    config.upsName = QStringLiteral("kestrel");
    config.host = QStringLiteral("127.0.0.1");
    // Never connected: its logout goes on at once.
    NutSource source(config);
    // Built on the sequence, the steps take the switch-off away from the serial line: a secondary
    // leaves it to the NUT primary, and the log says so.
    NutShutdownSteps steps(source, rig.sequence);
    HeldGate clients;
    HeldGate session;
    if (sessionEnd)
        steps.setBeforeLogout(&session);
    // Set after the steps were built, and it must not displace them: in the last row the session's
    // gate, which belongs to the steps, is still held after this one opens.
    if (networkClients)
        rig.sequence.setPowerOffGate(&clients);

    rig.sequence.ShutdownSystem(ShutdownReason::Protection);
    rig.closer.end(End::Finished);
    // Opens the gates in the order they must be reached. A gate the row does not use is passed
    // over, as nothing was ever handed to it.
    for (HeldGate *gate : {&clients, &session}) {
        if (gate == &clients ? !networkClients : !sessionEnd)
            continue;
        // No power-off before the last gate in use is open; opening the first of two leads only to
        // the second.
        QVERIFY(!rig.events.contains(QStringLiteral("power-off")));
        QVERIFY(gate->held);
        // One at a time, in that order.
        QVERIFY(!session.held || gate == &session);
        gate->held();
    }

    rig.noteNewRecords();
    // The log line takes the place of the UPS command between the request and "finished", so the
    // order is that of any accepted power-off.
    QCOMPARE(rig.events.mid(rig.events.size() - 3),
             (QStringList{
                 QStringLiteral("power-off"),
                 QStringLiteral("log: UPS switch-off left to the NUT primary of kestrel@127.0.0.1"),
                 QStringLiteral("finished: powered off")}));
    QCOMPARE(rig.ups.outputCalls, 0);
}

// No display is needed: the message boxes are fakes, and the window texts are read from the model.
// The moc file is included because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestShutdownSequence)
#include "test_shutdownsequence.moc"
