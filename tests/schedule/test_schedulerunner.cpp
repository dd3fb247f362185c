/*
 * Drives ScheduleRunner::tick() by hand against a FakeClock and checks what it does: commands on a
 * fake serial line, lines in System.log, and the shutdownDue and shutdownAhead signals. Each test
 * fills a ScheduleTables, sets the clock, and links a FakeSerialLine, a SerialCommandSink and the
 * runner, in that order, since each is built on the one before. Language, settings and the loaded
 * schedule live in the shared module1(), so init() and cleanup() bring them back to their defaults
 * around each row. No event loop runs, so ticks happen where a test calls them.
 */
#include "support/FakeClock.h"
#include "support/FakeSerialLine.h"
#include "support/ScheduleTablesText.h"
#include "support/TempProgramFolder.h"

#include "common/Module1.h"
#include "common/ScheduleTables.h"
#include "common/StringTable.h"
#include "platform/AnsiCodec.h"
#include "schedule/ScheduleForms.h"
#include "schedule/ScheduleRunner.h"
#include "schedule/ScheduleStore.h"
#include "upslink/SerialCommandSink.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// 1 May 2002 is a Wednesday, weekday 3.
const QDate kWednesday(2002, 5, 1);

QDateTime at(const QDate &date, int h, int m, int s = 0)
{
    return QDateTime(date, QTime(h, m, s));
}

// Log records whose text is `text`, in the language of the moment.
int logged(const QString &text)
{
    const QByteArray log = readFileBytes(programFile(QStringLiteral("System.log")));
    // The blank before the text and the quote and line end after it pin down the whole text of a
    // record, so a longer text that merely starts or ends the same way is not counted. The search
    // text is converted with toAnsi() because the comparison is between raw bytes.
    return int(log.count(" " + toAnsi(text) + "\"\r\n"));
}

} // namespace

class TestScheduleRunner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tick_data();
    void tick();
    void storedForms_data();
    void storedForms();
    void everyTickOfTheMinuteActsAgain();
    void seesTheClockAsSetAtEachTick_data();
    void seesTheClockAsSetAtEachTick();
    void closedLineStillLogsAndShutsDown();
    void logTextInTheCurrentLanguage();
    void usesTheTablesLoadedAtStartUp();
    void looksEveryFiveSeconds();
    void aShutdownIsAnnouncedAhead_data();
    void aShutdownIsAnnouncedAhead();

private:
    std::unique_ptr<TempProgramFolder> m_dir;
};

void TestScheduleRunner::init()
{
    m_dir = std::make_unique<TempProgramFolder>();
    QVERIFY(m_dir->isValid());
    // The tests compare with the English log text, which this offset selects.
    module1().LanguageOffset = 0;
}

void TestScheduleRunner::cleanup()
{
    // Tests change these shared values, and what they leave behind would alter later ones: a
    // warning lead, a language or a loaded schedule.
    module1().Settings = SettingsRecord{};
    module1().LanguageOffset = 0;
    module1().Schedule = ScheduleTables();
}

void TestScheduleRunner::tick_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<int>("startupLogs");
    QTest::addColumn<bool>("shutdown");

    const QList<QByteArray> none;
    // The line's bytes for each action: "C" for a start-up and "TL" for a self-test, each ended by
    // a carriage return.
    const QList<QByteArray> startup{"C\r"};
    const QList<QByteArray> selfTest{"TL\r"};
    const QStringList wedStart{QStringLiteral("SchedEnable(3)=1"),
                               QStringLiteral("SchedOn(3)=8:05")};
    const QStringList wedStop{QStringLiteral("SchedEnable(3)=1"),
                              QStringLiteral("SchedOff(3)=17:30")};

    // Times alone do nothing. Both match the clock here, but the flag of entry 3 was not set.
    QTest::newRow("nothing enabled")
        << QStringList{QStringLiteral("SchedOn(3)=8:05"), QStringLiteral("SchedOff(3)=8:05")}
        << at(kWednesday, 8, 5) << none << 0 << false;
    QTest::newRow("weekly start-up") << wedStart << at(kWednesday, 8, 5) << startup << 1 << false;
    // Seconds play no part: 8:05:59 is still 8:05, and 8:04:59 in the next row is not rounded up
    // to it.
    QTest::newRow("weekly start-up late in its minute")
        << wedStart << at(kWednesday, 8, 5, 59) << startup << 1 << false;
    QTest::newRow("weekly start-up a minute early")
        << wedStart << at(kWednesday, 8, 4, 59) << none << 0 << false;
    QTest::newRow("weekly start-up a minute late")
        << wedStart << at(kWednesday, 8, 6) << none << 0 << false;
    // On Thursday the runner looks at entry 4, which is empty, although the time matches entry 3.
    QTest::newRow("weekly start-up on another weekday")
        << wedStart << at(kWednesday.addDays(1), 8, 5) << none << 0 << false;
    QTest::newRow("weekly disabled by 0")
        << QStringList{QStringLiteral("SchedEnable(3)=0"), QStringLiteral("SchedOn(3)=8:05")}
        << at(kWednesday, 8, 5) << none << 0 << false;
    // A flag that holds a blank counts as off, the same as 0.
    QTest::newRow("weekly disabled by a blank")
        << QStringList{QStringLiteral("SchedEnable(3)= "), QStringLiteral("SchedOn(3)=8:05")}
        << at(kWednesday, 8, 5) << none << 0 << false;
    QTest::newRow("Monday is weekday 1")
        << QStringList{QStringLiteral("SchedEnable(1)=1"), QStringLiteral("SchedOn(1)=8:05")}
        << at(QDate(2002, 4, 29), 8, 5) << startup << 1 << false;
    QTest::newRow("Sunday is weekday 7")
        << QStringList{QStringLiteral("SchedEnable(7)=1"), QStringLiteral("SchedOn(7)=8:05")}
        << at(QDate(2002, 5, 5), 8, 5) << startup << 1 << false;
    // Entry 1 is what a week counted from Sunday would pick for this date. It must stay silent, as
    // Sunday is entry 7.
    QTest::newRow("Sunday is not weekday 0")
        << QStringList{QStringLiteral("SchedEnable(1)=1"), QStringLiteral("SchedOn(1)=8:05")}
        << at(QDate(2002, 5, 5), 8, 5) << none << 0 << false;
    // A shutdown sends nothing on the line itself; it shows as the signal alone.
    QTest::newRow("weekly shutdown") << wedStop << at(kWednesday, 17, 30) << none << 0 << true;
    QTest::newRow("weekly shutdown time is not a start-up")
        << wedStop << at(kWednesday, 8, 5) << none << 0 << false;
    // Equal on and off times do not cancel each other: the command goes out and the shutdown is
    // signalled too.
    QTest::newRow("start-up and shutdown in one tick")
        << QStringList{QStringLiteral("SchedEnable(3)=1"), QStringLiteral("SchedOn(3)=8:05"),
                       QStringLiteral("SchedOff(3)=8:05")}
        << at(kWednesday, 8, 5) << startup << 1 << true;
    // Entry 3 matches by weekday and entry 8 by date. The tick still sends one command and logs
    // one line, not one for each match.
    QTest::newRow("weekly and special day both match: once")
        << QStringList{QStringLiteral("SchedEnable(3)=1"), QStringLiteral("SchedOn(3)=8:05"),
                       QStringLiteral("SchedEnable(8)=1"),
                       QStringLiteral("SchedDate(1)=2002-05-01"), QStringLiteral("SchedOn(8)=8:05")}
        << at(kWednesday, 8, 5) << startup << 1 << false;

    // Special day 2 has its flag and times in entry 9, that is 7+2, but its date in SchedDate(2).
    const QStringList special2{QStringLiteral("SchedEnable(9)=1"),
                               QStringLiteral("SchedDate(2)=2002-10-01"),
                               QStringLiteral("SchedOff(9)=23:00")};
    QTest::newRow("special day shutdown")
        << special2 << at(QDate(2002, 10, 1), 23, 0) << none << 0 << true;
    QTest::newRow("special day on another date")
        << special2 << at(QDate(2002, 10, 2), 23, 0) << none << 0 << false;
    // The year is part of the comparison, so a special day does not come back each year.
    QTest::newRow("special day a year later")
        << special2 << at(QDate(2003, 10, 1), 23, 0) << none << 0 << false;
    QTest::newRow("special day disabled") << QStringList{QStringLiteral("SchedDate(2)=2002-10-01"),
                                                         QStringLiteral("SchedOff(9)=23:00")}
                                          << at(QDate(2002, 10, 1), 23, 0) << none << 0 << false;
    QTest::newRow("special day start-up") << QStringList{QStringLiteral("SchedEnable(14)=1"),
                                                         QStringLiteral("SchedDate(7)=2002-05-01"),
                                                         QStringLiteral("SchedOn(14)=6:00")}
                                          << at(kWednesday, 6, 0) << startup << 1 << false;
    // SchedDate(8) belongs to the first self-test. Special day 1 has its flag in entry 8 but its
    // date in SchedDate(1), which is empty here.
    QTest::newRow("special day does not read the self-test dates")
        << QStringList{QStringLiteral("SchedEnable(8)=1"),
                       QStringLiteral("SchedDate(8)=2002-05-01"), QStringLiteral("SchedOn(8)=8:05")}
        << at(kWednesday, 8, 5) << none << 0 << false;
    // An empty date means no day, not every day.
    QTest::newRow("special day without a date")
        << QStringList{QStringLiteral("SchedEnable(8)=1"), QStringLiteral("SchedOn(8)=8:05")}
        << at(kWednesday, 8, 5) << none << 0 << false;

    // Self-test 1 has its flag and time in entry 15 and its date in SchedDate(8), right after the
    // seven special days.
    const QStringList test1{QStringLiteral("SchedEnable(15)=1"),
                            QStringLiteral("SchedDate(8)=2002-06-15"),
                            QStringLiteral("SchedOn(15)=10:00")};
    QTest::newRow("self-test") << test1 << at(QDate(2002, 6, 15), 10, 0) << selfTest << 0 << false;
    QTest::newRow("self-test on another date")
        << test1 << at(QDate(2002, 6, 16), 10, 0) << none << 0 << false;
    QTest::newRow("self-test at another time")
        << test1 << at(QDate(2002, 6, 15), 10, 1) << none << 0 << false;
    QTest::newRow("self-test with an empty date")
        << QStringList{QStringLiteral("SchedEnable(15)=1"), QStringLiteral("SchedOn(15)=10:00")}
        << at(QDate(2002, 6, 15), 10, 0) << none << 0 << false;
    // The reverse mix-up: SchedDate(1) holds the right day but belongs to special day 1, so the
    // self-test has no date.
    QTest::newRow("self-test does not read the special dates")
        << QStringList{QStringLiteral("SchedEnable(15)=1"),
                       QStringLiteral("SchedDate(1)=2002-06-15"),
                       QStringLiteral("SchedOn(15)=10:00")}
        << at(QDate(2002, 6, 15), 10, 0) << none << 0 << false;
    // The last self-test, at the end of both numberings: 14+7 is 21 for the flag and time, 7+7 is
    // 14 for the date.
    QTest::newRow("self-test 7 with date 14")
        << QStringList{QStringLiteral("SchedEnable(21)=1"),
                       QStringLiteral("SchedDate(14)=2002-06-15"),
                       QStringLiteral("SchedOn(21)=10:00")}
        << at(QDate(2002, 6, 15), 10, 0) << selfTest << 0 << false;
    // Both match in the same tick. The list is compared in order, so swapping the two commands
    // would fail.
    QTest::newRow("self-test goes out before the start-up")
        << QStringList{QStringLiteral("SchedEnable(15)=1"),
                       QStringLiteral("SchedDate(8)=2002-05-01"),
                       QStringLiteral("SchedOn(15)=8:05"), QStringLiteral("SchedEnable(3)=1"),
                       QStringLiteral("SchedOn(3)=8:05")}
        << at(kWednesday, 8, 5) << QList<QByteArray>{"TL\r", "C\r"} << 1 << false;
}

void TestScheduleRunner::tick()
{
    QFETCH(QStringList, entries);
    QFETCH(QDateTime, now);
    QFETCH(QList<QByteArray>, writes);
    QFETCH(int, startupLogs);
    QFETCH(bool, shutdown);

    ScheduleTables tables;
    QVERIFY(setEntries(tables, entries));
    FakeClock clock(now);
    FakeSerialLine line;
    SerialCommandSink ups(line);
    ScheduleRunner runner(tables, ups);
    QList<QByteArray> writtenBeforeShutdown;
    int shutdowns = 0;
    // The slot runs inside tick(), at the moment of the signal, and so catches what had been
    // written by then.
    connect(&runner, &ScheduleRunner::shutdownDue, this, [&] {
        ++shutdowns;
        writtenBeforeShutdown = line.writes;
    });

    runner.tick();

    QCOMPARE(line.writes, writes);
    QCOMPARE(logged(QStringLiteral("It's time startup ups")), startupLogs);
    QCOMPARE(shutdowns, shutdown ? 1 : 0);
    // The copy taken at the signal already equals the full list, so the commands go out before the
    // shutdown is announced. Signalling first would leave a start-up of the same minute still
    // unsent.
    if (shutdown)
        QCOMPARE(writtenBeforeShutdown, writes);
    // The sequence logs its own line; the runner never does.
    QCOMPARE(logged(QStringLiteral("It's time shutdown ups")), 0);
}

void TestScheduleRunner::storedForms_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<bool>("fires");

    const QString day = QStringLiteral("2002-05-01");
    // Most time rows use this clock time, 8:05:00, so a row fires if its text is read as that
    // minute.
    const QTime five(8, 5);
    QTest::newRow("H:mm") << day << "8:05" << five << true;
    QTest::newRow("HH:mm") << day << "08:05" << five << true;
    QTest::newRow("H:mm:ss") << day << "8:05:00" << five << true;
    // Stored seconds are dropped: 8:05:30 already fires at 8:05:00.
    QTest::newRow("H:mm:ss within the minute") << day << "8:05:30" << five << true;
    QTest::newRow("HH:mm:ss") << day << "08:05:59" << five << true;
    QTest::newRow("H:m") << day << "8:5" << five << true;
    QTest::newRow("blanks around") << day << " 8:05 " << five << true;
    QTest::newRow("AM") << day << "8:05 AM" << five << true;
    QTest::newRow("PM") << day << "8:05pm" << QTime(20, 5) << true;
    // In the twelve-hour form 12 AM is hour 0 and 12 PM is hour 12, so adding 12 for every PM
    // would be wrong.
    QTest::newRow("12 AM is midnight") << day << "12:05 AM" << QTime(0, 5) << true;
    QTest::newRow("12 PM is noon") << day << "12:05 PM" << QTime(12, 5) << true;
    QTest::newRow("two digits at noon") << day << "12:05" << QTime(12, 5) << true;
    QTest::newRow("midnight") << day << "0:00" << QTime(0, 0) << true;
    QTest::newRow("midnight with zero") << day << "00:00" << QTime(0, 0) << true;
    QTest::newRow("23:59") << day << "23:59" << QTime(23, 59, 55) << true;
    QTest::newRow("empty time") << day << "" << five << false;
    QTest::newRow("no time at all") << day << "abc" << five << false;
    QTest::newRow("dot for colon") << day << "8.05" << five << false;
    // The clock stands at 0:00, so this row would fire if 24:00 were taken as midnight.
    QTest::newRow("24:00") << day << "24:00" << QTime(0, 0) << false;
    // Minute 60 is not carried over: the clock is at 9:00 and nothing fires.
    QTest::newRow("minute 60") << day << "8:60" << QTime(9, 0) << false;
    // An hour above 12 together with PM makes the text unreadable, even though 13:05 alone would
    // match this clock.
    QTest::newRow("13 PM") << day << "13:05 PM" << QTime(13, 5) << false;
    QTest::newRow("hour alone") << day << "8" << QTime(8, 0) << false;
    // Minutes may have one digit or two. "8:5" above is 8:05, but three digits are refused
    // although their value is 5.
    QTest::newRow("three-digit minute") << day << "8:005" << five << false;

    // The clock is on 2002-05-01 in every row. Month and day may lack their zeros, and a dash,
    // slash or dot may separate the parts.
    QTest::newRow("date without zeros") << "2002-5-1"
                                        << "8:05" << five << true;
    QTest::newRow("date with slashes") << "2002/05/01"
                                       << "8:05" << five << true;
    QTest::newRow("date with dots") << "2002.5.1"
                                    << "8:05" << five << true;
    QTest::newRow("date with blanks around") << " 2002-05-01 "
                                             << "8:05" << five << true;
    // The same separator has to stand in both places.
    QTest::newRow("mixed separators") << "2002-05/01"
                                      << "8:05" << five << false;
    // The year needs its four digits; 02 is not completed to 2002.
    QTest::newRow("two-digit year") << "02-05-01"
                                    << "8:05" << five << false;
    // Read day first this would be the clock's own date, so it shows that the order of the parts
    // is fixed.
    QTest::newRow("day first") << "01-05-2002"
                               << "8:05" << five << false;
    QTest::newRow("no such day") << "2002-02-30"
                                 << "8:05" << five << false;
    QTest::newRow("empty date") << ""
                                << "8:05" << five << false;
    QTest::newRow("date as words") << "1 May 2002"
                                   << "8:05" << five << false;
}

// Special days read both a stored date and a stored time.
void TestScheduleRunner::storedForms()
{
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(QTime, now);
    QFETCH(bool, fires);

    ScheduleTables tables;
    // Special day 1: flag and time in entry 8, date in SchedDate(1). The texts are set directly,
    // so blanks and odd spellings reach the runner as they stand.
    tables.SchedEnable(8) = QLatin1Char('1');
    tables.SchedDate(1) = date;
    tables.SchedOn(8) = time;
    FakeClock clock(QDateTime(QDate(2002, 5, 1), now));
    FakeSerialLine line;
    SerialCommandSink ups(line);
    ScheduleRunner runner(tables, ups);
    runner.tick();
    // The command needs a date and a time that can both be read and both match; a fault in either
    // leaves the line silent.
    QCOMPARE(line.writes, fires ? QList<QByteArray>{"C\r"} : QList<QByteArray>{});
}

// Up to twelve ticks fall in the minute; each one acts, and the next minute none does.
void TestScheduleRunner::everyTickOfTheMinuteActsAgain()
{
    ScheduleTables tables;
    QVERIFY(setEntries(
        tables, {QStringLiteral("SchedEnable(3)=1"), QStringLiteral("SchedOn(3)=8:05"),
                 QStringLiteral("SchedEnable(15)=1"), QStringLiteral("SchedDate(8)=2002-05-01"),
                 QStringLiteral("SchedOn(15)=8:05")}));
    FakeClock clock(at(kWednesday, 8, 5, 0));
    FakeSerialLine line;
    SerialCommandSink ups(line);
    ScheduleRunner runner(tables, ups);
    // Ticks fall at 8:05:00, 8:05:05 and so on to 8:05:55. The runner does not remember having
    // acted: if it did, the counts below would be 1 instead of 12.
    for (int i = 0; i < 12; ++i) {
        runner.tick();
        clock.advanceSeconds(5);
    }
    // Makes sure that the twelve steps ended exactly on the next minute, so the tick that follows
    // is the first one outside it.
    QCOMPARE(clock.now(), at(kWednesday, 8, 6, 0));
    runner.tick();
    QCOMPARE(line.writes.count("C\r"), 12);
    QCOMPARE(line.writes.count("TL\r"), 12);
    QCOMPARE(logged(QStringLiteral("It's time startup ups")), 12);
}

void TestScheduleRunner::seesTheClockAsSetAtEachTick_data()
{
    QTest::addColumn<QList<QDateTime>>("ticks");
    QTest::addColumn<QList<int>>("startups"); // "C" sent after each tick, counted

    // The counts add up over the ticks: {0, 1} means nothing at 6:00 and one command once the
    // clock was set to 8:05:03.
    QTest::newRow("set forward onto the minute")
        << QList<QDateTime>{at(kWednesday, 6, 0), at(kWednesday, 8, 5, 3)} << QList<int>{0, 1};
    QTest::newRow("set back onto the minute")
        << QList<QDateTime>{at(kWednesday, 22, 0), at(kWednesday, 8, 5, 40)} << QList<int>{0, 1};
    // The jump to 8:07 adds nothing, and the tick there does not make up for what it passed over.
    QTest::newRow("stepped past the minute")
        << QList<QDateTime>{at(kWednesday, 8, 5), at(kWednesday, 8, 7)} << QList<int>{1, 1};
    // Thursday at the same time stays silent, and the Wednesday a week later fires again, for a
    // total of 2.
    QTest::newRow("resumed on another day")
        << QList<QDateTime>{at(kWednesday, 8, 5), at(kWednesday.addDays(1), 8, 5),
                            at(kWednesday.addDays(7), 8, 5)}
        << QList<int>{1, 1, 2};
}

// The tick compares with the clock as it reads now, not with a time carried forward from an
// earlier tick by the timer's interval.
void TestScheduleRunner::seesTheClockAsSetAtEachTick()
{
    QFETCH(QList<QDateTime>, ticks);
    QFETCH(QList<int>, startups);
    ScheduleTables tables;
    QVERIFY(setEntries(tables,
                       {QStringLiteral("SchedEnable(3)=1"), QStringLiteral("SchedOn(3)=8:05")}));
    FakeClock clock(ticks.first());
    FakeSerialLine line;
    SerialCommandSink ups(line);
    ScheduleRunner runner(tables, ups);
    for (int i = 0; i < ticks.size(); ++i) {
        clock.set(ticks[i]);
        runner.tick();
        // The tables hold one start-up and nothing else, so the number of writes is the number of
        // start-ups.
        QCOMPARE(int(line.writes.size()), startups[i]);
    }
}

void TestScheduleRunner::closedLineStillLogsAndShutsDown()
{
    ScheduleTables tables;
    QVERIFY(setEntries(
        tables, {QStringLiteral("SchedEnable(3)=1"), QStringLiteral("SchedOn(3)=8:05"),
                 QStringLiteral("SchedOff(3)=8:05"), QStringLiteral("SchedEnable(15)=1"),
                 QStringLiteral("SchedDate(8)=2002-05-01"), QStringLiteral("SchedOn(15)=8:05")}));
    FakeClock clock(at(kWednesday, 8, 5));
    FakeSerialLine line;
    // A closed line takes no writes. The log line and the shutdown must not depend on the command
    // getting through, or a lost connection would also cancel the shutdown.
    line.open = false;
    SerialCommandSink ups(line);
    ScheduleRunner runner(tables, ups);
    QSignalSpy shutdown(&runner, &ScheduleRunner::shutdownDue);
    runner.tick();
    QVERIFY(line.writes.isEmpty());
    QCOMPARE(logged(QStringLiteral("It's time startup ups")), 1);
    QCOMPARE(shutdown.count(), 1);
}

void TestScheduleRunner::logTextInTheCurrentLanguage()
{
    module1().LanguageOffset = 1000;
    ScheduleTables tables;
    QVERIFY(setEntries(tables,
                       {QStringLiteral("SchedEnable(3)=1"), QStringLiteral("SchedOn(3)=8:05")}));
    FakeClock clock(at(kWednesday, 8, 5));
    FakeSerialLine line;
    SerialCommandSink ups(line);
    ScheduleRunner runner(tables, ups);
    runner.tick();
    // These two checks give the counts below their meaning: with an empty text, or one equal to
    // the English, they could not show which language was used.
    QVERIFY(!LoadText(TextId::TimeToStartUps).isEmpty());
    QVERIFY(LoadText(TextId::TimeToStartUps) != englishText(TextId::TimeToStartUps));
    QCOMPARE(logged(LoadText(TextId::TimeToStartUps)), 1);
    QCOMPARE(logged(englishText(TextId::TimeToStartUps)), 0);
}

// After a restart the runner finds what the file holds: the special day on its date, the
// self-test on its own date.
void TestScheduleRunner::usesTheTablesLoadedAtStartUp()
{
    // The file has to be complete and closed before loadScheduleTables() reads it, as QFile may
    // still hold the bytes in its buffer.
    QFile f(programFile(QStringLiteral("systimer.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Both sections use the same key names. 1Date has to reach SchedDate(1) from the first and
    // SchedDate(8) from the second.
    f.write("[Special]\r\n1Enable=1\r\n1On=8:05\r\n1Date=2002-05-01\r\n"
            "[SelfTestToLow]\r\n1Enable=1\r\n1On=9:00\r\n1Date=2002-05-02\r\n");
    f.close();
    loadScheduleTables();

    FakeClock clock(at(kWednesday, 8, 5));
    FakeSerialLine line;
    SerialCommandSink ups(line);
    ScheduleRunner runner(module1().Schedule, ups);
    runner.tick();
    // Nothing may happen at this tick. The self-test's time matches, but its date is the next day;
    // using the special day's date for it would send "TL" too early.
    clock.set(at(kWednesday, 9, 0));
    runner.tick();
    clock.set(at(kWednesday.addDays(1), 9, 0));
    runner.tick();
    QCOMPARE(line.writes, (QList<QByteArray>{"C\r", "TL\r"}));
}

void TestScheduleRunner::looksEveryFiveSeconds()
{
    // Schedule times are whole minutes: a runner looking less often than once a minute can
    // miss one (a scheduled shutdown with it), and each minute is looked at twelve times.
    FakeSerialLine line;
    SerialCommandSink ups(line);
    ScheduleRunner runner(module1().Schedule, ups);
    QCOMPARE(runner.timerInterval(), std::chrono::milliseconds(5000));
    // Switching the timer on must not change the interval. No event loop runs here, so the timer
    // does not fire during the test.
    runner.setTimerEnabled(true);
    QCOMPARE(runner.timerInterval(), std::chrono::milliseconds(5000));
}

void TestScheduleRunner::aShutdownIsAnnouncedAhead_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("leadMinutes");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("announced"); // invalid: nothing announced

    const QStringList wedStop{QStringLiteral("SchedEnable(3)=1"),
                              QStringLiteral("SchedOff(3)=17:30")};
    const QDateTime due = at(kWednesday, 17, 30);
    // Five minutes before 17:30 is 17:25. The signal carries the moment of the shutdown, not that
    // of the tick, so any second of that minute gives 17:30:00.
    QTest::newRow("the lead's minute ahead") << wedStop << 5 << at(kWednesday, 17, 25) << due;
    QTest::newRow("late in that minute") << wedStop << 5 << at(kWednesday, 17, 25, 55) << due;
    // One second before that minute, and still too early.
    QTest::newRow("a minute too early")
        << wedStop << 5 << at(kWednesday, 17, 24, 59) << QDateTime();
    // A lead of 0 works like 1: the notice comes at 17:29 and not in the minute of the shutdown
    // itself.
    QTest::newRow("no lead: one minute ahead") << wedStop << 0 << at(kWednesday, 17, 29, 10) << due;
    // Three minutes before 0:01 on 2 May is 23:58 on 1 May. The special day has to be looked up
    // under the date of the shutdown, as today's date would not match.
    QTest::newRow("special day across midnight")
        << QStringList{QStringLiteral("SchedEnable(8)=1"),
                       QStringLiteral("SchedDate(1)=2002-05-02"),
                       QStringLiteral("SchedOff(8)=0:01")}
        << 3 << at(kWednesday, 23, 58, 30) << at(kWednesday.addDays(1), 0, 1);
    QTest::newRow("a start-up is not announced")
        << QStringList{QStringLiteral("SchedEnable(3)=1"), QStringLiteral("SchedOn(3)=17:30")} << 5
        << at(kWednesday, 17, 25) << QDateTime();
    QTest::newRow("disabled") << QStringList{QStringLiteral("SchedEnable(3)=0"),
                                             QStringLiteral("SchedOff(3)=17:30")}
                              << 5 << at(kWednesday, 17, 25) << QDateTime();
}

void TestScheduleRunner::aShutdownIsAnnouncedAhead()
{
    QFETCH(QStringList, entries);
    QFETCH(int, leadMinutes);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, announced);
    // The lead is read from the shared settings, so it is set before the tick; cleanup() resets it
    // afterwards.
    module1().Settings[SettingsRecord::WarnLeadMin] = int16_t(leadMinutes);
    ScheduleTables tables;
    QVERIFY(setEntries(tables, entries));
    FakeClock clock(now);
    FakeSerialLine line;
    SerialCommandSink ups(line);
    ScheduleRunner runner(tables, ups);
    QSignalSpy ahead(&runner, &ScheduleRunner::shutdownAhead);
    QSignalSpy dueNow(&runner, &ScheduleRunner::shutdownDue);

    runner.tick();

    // At most one notice for each tick, and none where the row gives an invalid time.
    QCOMPARE(ahead.size(), announced.isValid() ? 1 : 0);
    if (announced.isValid())
        QCOMPARE(ahead[0][0].toDateTime(), announced);
    // Announcing changes nothing of what is due.
    QCOMPARE(dueNow.size(), 0);
    QVERIFY(line.writes.isEmpty());
}

QTEST_GUILESS_MAIN(TestScheduleRunner)
#include "test_schedulerunner.moc"
