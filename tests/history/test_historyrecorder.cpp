/*
 * Runs the history recorder against real SQLite files with a clock the tests move by hand, then
 * checks what reached the disk. Most data comes from valuesAt, whose readings follow from the
 * second alone, so expected counts, means and extremes can be worked out on paper. A test sets the
 * clock, calls record, and usually destroys the recorder before it counts, because rows of the
 * running minute wait in memory until then. Results are read back through separate connections or
 * through HistoryReader. The failure tests also compare the warnings and the lines of System.log.
 */
#include "history/HistoryDatabase.h"
#include "history/HistoryHourSummary.h"
#include "history/HistoryReader.h"
#include "history/HistoryRecorder.h"
#include "history/SqliteDb.h"

#include "support/FakeClock.h"
#include "support/SqlValue.h"
#include "support/TempProgramFolder.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cmath>
#include <memory>

namespace {

// Being UTC, this falls on a whole minute, hour and day of the epoch, so minute and hour buckets
// start exactly here and the row counts below come out whole.
const QDateTime kMidnight(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);

// Readings in the order of the table columns: vin, vout, load, batt, freq, temp. For second 43204,
// 43204 % 60 = 4 gives vin 204, and 43204 / 60 = 720, modulo 100, gives load 20.
HistoryValues valuesAt(int second)
{
    // Input voltage sweeps 200..259 with the second of the minute, so each minute's
    // minimum, mean and maximum are known; load counts the minutes of the day.
    const int s = second % 60;
    // Stored as tenths, these values come out whole (219.5 as 2195, 25.5 as 255), so the tests can
    // compare readings exactly after a round trip through the file.
    return {200.0 + s, 219.5, double(second / 60 % 100), 96, 50, 25.5};
}

} // namespace

// One object runs all the tests, so its two temporary folders are shared by them. A test must
// neither reuse another's file name nor expect an empty System.log.
class TestHistoryRecorder : public QObject
{
    Q_OBJECT
private slots:
    void aSimulatedDayIsKeptRawAndPerMinute();
    void aStateChangeIsWrittenAtOnceAndMarksItsMinute();
    // Qt Test pairs a slot ending in _data with the slot of the same name without it: the first
    // fills the table, the second runs once for each row.
    void retentionDeletesWhatIsOlder_data();
    void retentionDeletesWhatIsOlder();
    void anUnusableFileLeavesMonitoringGoing_data();
    void anUnusableFileLeavesMonitoringGoing();
    void aLockedFileIsWrittenAgainOnceReleased();
    void aLockIsLoggedOnceAndSoIsTheRecovery_data();
    void aLockIsLoggedOnceAndSoIsTheRecovery();
    void aLargePurgeIsTakenInSlices();
    void theHourSummaryIsKeptAsTheMinutesAreWritten_data();
    void theHourSummaryIsKeptAsTheMinutesAreWritten();
    void aFileWrittenHereReadsTheSameThroughQtSql();
    void aFileWrittenThroughQtSqlIsReadAndKeptOn();

private:
    // Removed with the test object. Tests with several data rows put the row into the file name
    // where a file left by the row before would disturb the counts.
    QTemporaryDir m_dir;
    TempProgramFolder m_folder; // the System.log of the failures
};

// Feeds a day of replies 2 s apart, 43200 in number, and one more at the next midnight, then
// compares the raw rows, the minute rows and the reader's buckets with values known beforehand.
void TestHistoryRecorder::aSimulatedDayIsKeptRawAndPerMinute()
{
    const QString path = m_dir.filePath(QStringLiteral("day.db"));
    FakeClock clock(kMidnight);
    // SQLite counts memory for the whole process, so the amount in use before the recorder opens
    // is taken off the later figure.
    const sqlite3_int64 heapBefore = sqlite3_memory_used();
    {
        // The recorder lives in its own block because its end writes the rows still waiting. The
        // reply at 86400 opens a new minute and would otherwise be missing from the counts below.
        HistoryRecorder recorder(path, HistoryConfig{}, clock);
        QVERIFY(recorder.isOpen());
        for (int second = 0; second < 86400; second += 2) {
            clock.set(kMidnight.addSecs(second));
            recorder.record(valuesAt(second), 0);
            // Batched: the rows of the running minute wait in memory (the very first
            // reply is a change of state and goes at once).
            if (second >= 60 && second % 60 == 58)
                QCOMPARE(recorder.pendingRows(), 30);
        }
        // A missing reading is kept as missing, not as zero.
        clock.set(kMidnight.addSecs(86400));
        HistoryValues gap = valuesAt(0);
        gap[5] = HistoryNoValue;
        recorder.record(gap, 0);
        // A day's pages are not all kept in memory: a service runs for months.
        const sqlite3_int64 held = sqlite3_memory_used() - heapBefore;
        // Measured while the recorder is still open, since closing it would free the page cache
        // this limit is about.
        QVERIFY2(held < 2 * HistoryRecorder::WriteCacheKiB * 1024,
                 qPrintable(QStringLiteral("SQLite holds %1 bytes").arg(held)));
    }
    // 86400 / 2 = 43200 replies of the day, plus the one at the next midnight.
    QCOMPARE(sqlValue(path, QStringLiteral("SELECT count(*) FROM raw")), 43201);
    QCOMPARE(sqlValue(path, QStringLiteral("SELECT count(*) FROM minute")), 1441);
    // The minute column m holds minutes since the epoch. The bound leaves out the last minute,
    // which has one reply; the others must have 60 / 2 = 30, including the first, whose opening
    // reply was written apart from the rest.
    QCOMPARE(sqlValue(path, QStringLiteral("SELECT min(n) FROM minute WHERE m < %1")
                                .arg(kMidnight.addSecs(86400).toSecsSinceEpoch() / 60)),
             30);

    HistoryReader reader(path);
    const qint64 from = kMidnight.toSecsSinceEpoch();
    // The end of the range is exclusive, so 86401 rather than 86400 is needed to take in the reply
    // at the next midnight.
    const std::vector<HistoryPoint> minutes = reader.load(from, from + 86401, 60);
    QCOMPARE(minutes.size(), std::size_t(1441));
    const HistoryPoint &noon = minutes[720];
    QCOMPARE(noon.time, from + 720 * 60);
    QCOMPARE(noon.min[0], 200.0);
    QCOMPARE(noon.mean[0], 229.0); // 200, 202, ... 258
    QCOMPARE(noon.max[0], 258.0);
    QCOMPARE(noon.mean[1], 219.5);
    QCOMPARE(noon.mean[2], 20.0); // minute 720 of the day, modulo 100
    // A missing reading comes back as NaN, which equals nothing, itself included, so it needs
    // isnan instead of a comparison. The frequency of the same reply must still be there.
    QVERIFY(std::isnan(minutes.back().mean[5]));
    QCOMPARE(minutes.back().mean[4], 50.0);

    // Hour buckets weigh each minute by its replies and keep the extremes.
    const std::vector<HistoryPoint> hours = reader.load(from, from + 86400, 3600);
    QCOMPARE(hours.size(), std::size_t(24));
    QCOMPARE(hours[1].min[0], 200.0);
    QCOMPARE(hours[1].max[0], 258.0);
    QCOMPARE(hours[1].mean[0], 229.0);

    // A bucket of 0 asks for the raw replies. The range holds seconds 60 and 62 but not 64, and
    // second 62 gives 200 + 2 = 202.
    const std::vector<HistoryPoint> raw = reader.load(from + 60, from + 64, 0);
    QCOMPARE(raw.size(), std::size_t(2));
    QCOMPARE(raw[1].mean[0], 202.0);
}

// Follows the pending count through four replies of one minute. A reply whose state bits differ
// from the last takes the waiting rows to the file with it, and the minute row gathers the bits of
// its replies.
void TestHistoryRecorder::aStateChangeIsWrittenAtOnceAndMarksItsMinute()
{
    const QString path = m_dir.filePath(QStringLiteral("change.db"));
    FakeClock clock(kMidnight);
    HistoryRecorder recorder(path, HistoryConfig{}, clock);
    recorder.record(valuesAt(0), 0);
    clock.advanceSeconds(2);
    recorder.record(valuesAt(2), 0);
    // The first reply went to the file at once, so only the second one waits here.
    QCOMPARE(recorder.pendingRows(), 1);
    clock.advanceSeconds(2);
    recorder.record(valuesAt(4), HistorySample::MainsFailed);
    QCOMPARE(recorder.pendingRows(), 0);
    // The change wrote the waiting second reply along with its own, so no gap is left before the
    // event.
    QCOMPARE(sqlValue(path, QStringLiteral("SELECT count(*) FROM raw")), 3);
    QCOMPARE(sqlValue(path, QStringLiteral("SELECT bits FROM minute")),
             qint64(HistorySample::MainsFailed));
    clock.advanceSeconds(2);
    recorder.record(valuesAt(6), HistorySample::MainsFailed | HistorySample::BatteryLow);
    // The minute keeps the union of the bits seen in it. A later reply adds its bits to those
    // already written and does not replace them.
    QCOMPARE(sqlValue(path, QStringLiteral("SELECT bits FROM minute")),
             qint64(HistorySample::MainsFailed | HistorySample::BatteryLow));
    // The minute was written three times, after replies 1, 3 and 4. Its count must cover all four
    // replies, not just the last batch.
    QCOMPARE(sqlValue(path, QStringLiteral("SELECT n FROM minute")), 4);
}

// The age is the time between two replies, and the other columns say how many rows outlive the
// purge that the second reply brings. The newer row stays in each case, so no count falls below 1.
void TestHistoryRecorder::retentionDeletesWhatIsOlder_data()
{
    QTest::addColumn<int>("ageSeconds");
    QTest::addColumn<qint64>("rawLeft");
    QTest::addColumn<qint64>("minutesLeft");
    // Kept: raw 2 hours, minute rows 1 day. Purges run at most once an hour.
    QTest::newRow("within both") << 3600 << qint64(2) << qint64(2);
    // Three hours is past the 2 hours for raw rows but well within the day for minute rows, so
    // only the first raw row goes.
    QTest::newRow("raw expired") << 3 * 3600 << qint64(1) << qint64(2);
    QTest::newRow("both expired") << 2 * 86400 << qint64(1) << qint64(1);
}

void TestHistoryRecorder::retentionDeletesWhatIsOlder()
{
    QFETCH(int, ageSeconds);
    QFETCH(qint64, rawLeft);
    QFETCH(qint64, minutesLeft);
    const QString path = m_dir.filePath(QStringLiteral("retention-%1.db").arg(ageSeconds));
    FakeClock clock(kMidnight);
    {
        // The two numbers are the hours raw rows are kept and the days minute rows are kept, small
        // enough for one jump of the clock to pass either limit.
        HistoryRecorder recorder(path, HistoryConfig{2, 1}, clock);
        recorder.record(valuesAt(0), 0);
        clock.advanceSeconds(ageSeconds);
        recorder.record(valuesAt(0), 0);
    }
    QCOMPARE(sqlValue(path, QStringLiteral("SELECT count(*) FROM raw")), rawLeft);
    QCOMPARE(sqlValue(path, QStringLiteral("SELECT count(*) FROM minute")), minutesLeft);
}

// Both rows fail at the open, for different reasons. Empty contents mean that no file is made
// beforehand.
void TestHistoryRecorder::anUnusableFileLeavesMonitoringGoing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("reason"); // SQLite's words in System.log
    QTest::newRow("not a database") << QStringLiteral("corrupt.db") << QByteArray(4096, '\xa5')
                                    << false << QStringLiteral("file is not a database");
    QTest::newRow("folder missing") << QStringLiteral("no-such-folder/h.db") << QByteArray()
                                    << false << QStringLiteral("unable to open database file");
}

// Records 200 replies, more than six minutes, into a history that cannot open. The calls must
// return as usual, memory must stay bounded, and the failure must be reported once rather than at
// each new try.
void TestHistoryRecorder::anUnusableFileLeavesMonitoringGoing()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(bool, opens);
    QFETCH(QString, reason);
    const QString path = m_dir.filePath(name);
    if (!contents.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }
    FakeClock clock(kMidnight);
    // ignoreMessage uses up a single matching warning. A second one falls through to failOnWarning
    // and fails the test, so the pair asserts exactly one warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^history: cannot")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^history:")));
    HistoryRecorder recorder(path, HistoryConfig{}, clock);
    QCOMPARE(recorder.isOpen(), opens);
    for (int i = 0; i < 200; ++i) {
        clock.advanceSeconds(2);
        // The state flips at replies 50, 100 and 150. A change is written at once, so these add
        // tries of the file in the middle of a minute to those at its end.
        recorder.record(valuesAt(i), i / 50 % 2);
    }
    // Only the minute's replies wait for the next try of the file.
    QVERIFY(recorder.pendingRows() <= 30);
    if (!contents.isEmpty())
        QCOMPARE(readFileBytes(path), contents); // a damaged file is left for the user to look at
    // System.log is shared by the tests of this class, but the path within the expected line is
    // this case's own, so lines from other cases don't count.
    const QByteArray log = readFileBytes(m_folder.filePath(QStringLiteral("System.log")));
    const QByteArray line =
        "History not kept: cannot open " + path.toUtf8() + " (" + reason.toUtf8() + ")\"\r\n";
    QVERIFY2(log.count(line) == 1, log.constData());
}

// The file opens well and is then held by a second connection while replies keep coming. Once it
// is let go, the same recorder must write again without being opened anew.
void TestHistoryRecorder::aLockedFileIsWrittenAgainOnceReleased()
{
    const QString path = m_dir.filePath(QStringLiteral("locked.db"));
    FakeClock clock(kMidnight);
    HistoryRecorder recorder(path, HistoryConfig{}, clock);
    QVERIFY(recorder.isOpen());
    {
        QSqlDatabase other =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        other.setDatabaseName(path);
        QVERIFY(other.open());
        QSqlQuery lock(other);
        QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));

        // One warning is allowed for the whole hold, although the 200 s of replies cross three
        // minute boundaries and so fail several batches.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^history: cannot write")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^history:")));
        for (int i = 0; i < 100; ++i) { // several minutes, several failed batches
            clock.advanceSeconds(2);
            recorder.record(valuesAt(i), 0);
        }
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        lock.finish();
        other.close();
    }
    // Qt asks that no QSqlDatabase or QSqlQuery still use a connection when it is removed. The
    // block above ends their lives first.
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    clock.advanceSeconds(60);
    // Being a change of state, this reply is not left waiting, so it can be counted while the
    // recorder is still open.
    recorder.record(valuesAt(0), HistorySample::MainsFailed); // a change: written at once
    QCOMPARE(sqlValue(path, QStringLiteral("SELECT count(*) FROM raw WHERE bits = 1")), 1);
}

void TestHistoryRecorder::aLockIsLoggedOnceAndSoIsTheRecovery_data()
{
    QTest::addColumn<bool>("atStart");
    // A backup copying the file holds it in rollback mode: the open itself fails.
    QTest::newRow("held when the run starts") << true;
    // Another writer in the file: the batches fail.
    QTest::newRow("held during the run") << false;
}

// Holds the file for 200 s, lets it go mid-minute, and records 200 s more. The log must then carry
// one line for the loss and one for the recovery, whichever step the lock made fail.
void TestHistoryRecorder::aLockIsLoggedOnceAndSoIsTheRecovery()
{
    QFETCH(bool, atStart);
    const QString path = m_folder.filePath(
        QStringLiteral("held-%1.db").arg(QLatin1String(atStart ? "start" : "run")));
    FakeClock clock(kMidnight);
    QSqlDatabase other =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    other.setDatabaseName(path);
    QVERIFY(other.open());
    QSqlQuery hold(other);
    std::unique_ptr<HistoryRecorder> recorder;
    // The order decides which step fails. Locked before the recorder exists, its open fails; in
    // the other case the lock is taken after the open, and the writes fail.
    if (atStart) {
        QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // Rolled back with the transaction below, so this table never stays in the file the
        // recorder later fills.
        QVERIFY(hold.exec(QStringLiteral("CREATE TABLE held(x)")));
    }
    // The pattern stops at "cannot" to match both the failed open and the failed write. The log
    // check at the end tells them apart.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^history: cannot")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^history:")));
    recorder = std::make_unique<HistoryRecorder>(path, HistoryConfig{}, clock);
    QCOMPARE(recorder->isOpen(), !atStart);
    if (!atStart)
        QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));

    // Several minutes held, several batches lost; then free in the middle of a minute.
    for (int i = 0; i < 100; ++i) {
        clock.advanceSeconds(2);
        recorder->record(valuesAt(i), 0);
    }
    QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
    hold.finish();
    other.close();
    // This variable shares its scope with removeDatabase, so it has to give up the connection by
    // hand first.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    // 100 replies 2 s apart bring the clock to 200 s past midnight, which is 20 s into minute 3.
    const qint64 freed = clock.now().toSecsSinceEpoch();
    for (int i = 0; i < 100; ++i) {
        clock.advanceSeconds(2);
        recorder->record(valuesAt(i), 0);
    }
    // Ending the recorder writes the replies of its last, unfinished minute. Without this the
    // count of 100 below would come out short.
    recorder.reset();

    // The replies of the minute the file came free in wait for it and are kept.
    const qint64 minuteStart = freed / 60 * 60;
    QVERIFY(sqlValue(path, QStringLiteral("SELECT count(*) FROM raw WHERE t >= %1 AND t <= %2")
                               .arg(minuteStart)
                               .arg(freed)) > 0);
    QCOMPARE(sqlValue(path, QStringLiteral("SELECT count(*) FROM raw WHERE t > %1").arg(freed)),
             100);
    // Both data rows log into the same file, so only lines naming this row's path are gathered.
    QList<QByteArray> lines;
    for (const QByteArray &line :
         readFileBytes(m_folder.filePath(QStringLiteral("System.log"))).split('\n'))
        if (line.contains(path.toUtf8()))
            lines << line;
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains((atStart ? " History not kept: cannot open "
                                        : " History not kept: cannot write ") +
                               path.toUtf8() + " (database is locked)"),
             lines[0].constData());
    QVERIFY2(lines[1].contains(" History kept again in " + path.toUtf8()), lines[1].constData());
}

// Starts from a file with more expired rows than two purge slices hold and measures, after each
// reply, how many are gone. Reply by reply the backlog must shrink, but never by more than one
// slice.
void TestHistoryRecorder::aLargePurgeIsTakenInSlices()
{
    const QString path = m_dir.filePath(QStringLiteral("large.db"));
    const qint64 now = kMidnight.toSecsSinceEpoch();
    // Two full slices and a remainder, so the purge needs three replies, the last of them deleting
    // only 123 rows.
    const int old = 2 * HistoryRecorder::PurgeSliceRows + 123;
    {
        // A file whose raw table kept replies far longer than it now should.
        SqliteDb db;
        QString error;
        QVERIFY2(HistoryDatabase::open(db, path, &error), qPrintable(error));
        // The recursive query counts x from 0 to old - 1 and so inserts exactly that many rows, 2
        // s apart from thirty days back. The readings are left NULL, as only the times matter
        // here.
        QVERIFY2(db.exec(QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 "
                                        "FROM n WHERE x < %1) INSERT INTO raw(t, bits) "
                                        "SELECT %2 + 2 * x, 0 FROM n")
                             .arg(old - 1)
                             .arg(now - 30 * 86400)),
                 qPrintable(db.errorText()));
    }
    // Counts through a connection of its own and so sees only what the recorder has committed. New
    // replies start at now itself and are left out by the strict comparison.
    const auto oldRows = [&] {
        return sqlValue(path, QStringLiteral("SELECT count(*) FROM raw WHERE t < %1").arg(now));
    };
    QCOMPARE(oldRows(), old);

    FakeClock clock(kMidnight);
    HistoryRecorder recorder(path, HistoryConfig{}, clock);
    qint64 left = old;
    int replies = 0;
    // The limit of 10 ends the loop if the purge stalls, leaving the check on the rows left to
    // report it.
    for (; replies < 10 && left > 0; ++replies) {
        recorder.record(valuesAt(replies), 0);
        clock.advanceSeconds(2);
        const qint64 remaining = oldRows();
        // No reply carries more than a slice of the work, and each carries some.
        QVERIFY2(left - remaining <= HistoryRecorder::PurgeSliceRows && remaining < left,
                 qPrintable(QStringLiteral("%1 -> %2").arg(left).arg(remaining)));
        left = remaining;
    }
    QCOMPARE(left, 0);
    QVERIFY(!recorder.purging());
    // Only the first reply was written at once; the two after it still wait in memory and need
    // this flush to be counted.
    recorder.flush();
    // One row for each reply of the loop, so this also shows that three replies were enough for
    // the purge.
    QCOMPARE(sqlValue(path, QStringLiteral("SELECT count(*) FROM raw")), 3);
}

// Both numbers shift the clock from 03:15, where the first run of replies ends, before another
// quarter of an hour is recorded.
void TestHistoryRecorder::theHourSummaryIsKeptAsTheMinutesAreWritten_data()
{
    QTest::addColumn<int>("backSeconds");  // the clock set back after three hours
    QTest::addColumn<int>("aheadSeconds"); // or on past the minute rows' retention
    QTest::newRow("hours in order") << 0 << 0;
    // 11700 s less 7800 s is 3900 s, or 01:05, so minutes 01:05 to 01:19 are written a second time
    // into an hour already over.
    QTest::newRow("minutes written again into a summed hour") << 2 * 3600 + 600 << 0;
    // 11700 s plus 80100 s is 91800 s. A day before that is 5400 s, or 01:30, so the purge takes
    // the first half of the second hour and leaves the rest.
    QTest::newRow("minutes purged mid-hour") << 0 << 86400 - 105 * 60;
}

// Compares the stored hour summary with one computed afresh from the minute rows, after a run in
// order, after the clock went back, and after a purge that cut an hour in two.
void TestHistoryRecorder::theHourSummaryIsKeptAsTheMinutesAreWritten()
{
    QFETCH(int, backSeconds);
    QFETCH(int, aheadSeconds);
    const QString path = m_dir.filePath(
        QStringLiteral("summary-%1-%2.db").arg(QString::fromLatin1(QTest::currentDataTag())));
    QFile::remove(path);
    FakeClock clock(kMidnight);
    {
        HistoryRecorder recorder(path, HistoryConfig{2, 1}, clock);
        // Three hours and a quarter, a state change in the second hour's middle.
        for (int second = 0; second < 3 * 3600 + 900; second += 10) {
            clock.set(kMidnight.addSecs(second));
            recorder.record(valuesAt(second), second >= 5410 && second < 5500 ? 1 : 0);
        }
        clock.set(kMidnight.addSecs(3 * 3600 + 900 - backSeconds + aheadSeconds));
        for (int i = 0; i < 15 * 6; ++i) {
            // Adding 7 gives input voltages of 207, 217 and so on, where the first run had 200,
            // 210. Minutes written again thus carry other values, and a summary left as it was
            // would differ.
            recorder.record(valuesAt(i * 10 + 7), 0);
            clock.advanceSeconds(10);
        }
    }
    // Each hour of minute rows, summed here apart from the program, against the summary the
    // recorder left: no reader has read the file.
    const QString summed = QStringLiteral(
        "SELECT m / 60, count(*), min(vin_min), sum(vin_mean * n), sum(n), max(vin_max), "
        "min(temp_min), sum(temp_mean * n), max(temp_max) FROM minute GROUP BY m / 60");
    const QString kept = QStringLiteral("SELECT h, rows, vin_min, vin_sum, vin_weight, vin_max, "
                                        "temp_min, temp_sum, temp_max FROM %1")
                             .arg(HistoryHourSummary::table());
    // EXCEPT finds only rows of the left side that the right side lacks, so equality takes both
    // directions.
    QCOMPARE(
        sqlValue(path, QStringLiteral("SELECT count(*) FROM (%1 EXCEPT %2)").arg(summed, kept)), 0);
    QCOMPARE(
        sqlValue(path, QStringLiteral("SELECT count(*) FROM (%2 EXCEPT %1)").arg(summed, kept)), 0);
    // Two empty sets would pass both comparisons above; this makes sure there were hours to
    // compare.
    QVERIFY(sqlValue(path, QStringLiteral("SELECT count(*) FROM (%1)").arg(kept)) >= 3);
}

// Pins the file format itself. One minute of 30 replies is written, with a temperature missing at
// second 10 and the mains failed from second 30, and the schema and stored values are then read
// through Qt SQL.
void TestHistoryRecorder::aFileWrittenHereReadsTheSameThroughQtSql()
{
    // The layout and the values as other SQLite code, and older versions of this program,
    // read them: whole tenths, NULL for a missing reading, a WAL file.
    const QString path = m_dir.filePath(QStringLiteral("read-elsewhere.db"));
    FakeClock clock(kMidnight);
    {
        HistoryRecorder recorder(path, HistoryConfig{}, clock);
        for (int second = 0; second < 60; second += 2) {
            clock.set(kMidnight.addSecs(second));
            HistoryValues v = valuesAt(second);
            if (second == 10)
                v[5] = HistoryNoValue;
            recorder.record(v, second >= 30 ? HistorySample::MainsFailed : 0);
        }
    }
    const qint64 t = kMidnight.toSecsSinceEpoch();
    // WAL mode is recorded in the file itself, so a connection that never asked for it still
    // reports it.
    QCOMPARE(sqlRow(path, QStringLiteral("PRAGMA journal_mode")), QVariantList{u"wal"_qs});
    // SQLite keeps the text of a CREATE TABLE statement, so even a change of column order or
    // spacing shows here. A table that is not there gives an empty string and a failed comparison,
    // not a crash.
    const auto table = [&](const char *name) {
        return sqlRow(path, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1'")
                                .arg(QLatin1String(name)))
            .value(0)
            .toString();
    };
    QCOMPARE(table("raw"), QStringLiteral("CREATE TABLE raw(t INTEGER PRIMARY KEY, vin INTEGER, "
                                          "vout INTEGER, load INTEGER, batt INTEGER, freq "
                                          "INTEGER, temp INTEGER, bits INTEGER)"));
    QCOMPARE(
        table("minute"),
        QStringLiteral("CREATE TABLE minute(m INTEGER PRIMARY KEY, n INTEGER, vin_min INTEGER, "
                       "vin_mean INTEGER, vin_max INTEGER, vout_min INTEGER, vout_mean "
                       "INTEGER, vout_max INTEGER, load_min INTEGER, load_mean INTEGER, "
                       "load_max INTEGER, batt_min INTEGER, batt_mean INTEGER, batt_max "
                       "INTEGER, freq_min INTEGER, freq_mean INTEGER, freq_max INTEGER, "
                       "temp_min INTEGER, temp_mean INTEGER, temp_max INTEGER, bits INTEGER)"));

    const QString rawRow =
        QStringLiteral("SELECT *, typeof(vin), typeof(temp) FROM raw WHERE t = %1");
    // Second 4 gives 204.0 V, stored as 2040. The parentheses keep the macro from splitting the
    // braced list at its commas.
    QCOMPARE(sqlRow(path, rawRow.arg(t + 4)),
             (QVariantList{t + 4, 2040, 2195, 0, 960, 500, 255, 0, u"integer"_qs, u"integer"_qs}));
    const QVariantList gap = sqlRow(path, rawRow.arg(t + 10));
    // Eight columns and two typeof results. The size is checked first because the lines below
    // index into the list.
    QCOMPARE(gap.size(), 10);
    QVERIFY(gap[6].isNull());
    QCOMPARE(gap[9], QVariant(u"null"_qs));
    // The mean is (2000 + 2580) / 2 = 2290. The missing temperature still counts in n but leaves
    // the extremes at 255, and the bits of the second half mark the whole minute.
    QCOMPARE(sqlRow(path, QStringLiteral("SELECT n, vin_min, vin_mean, vin_max, vout_mean, "
                                         "temp_min, temp_max, bits, typeof(vin_mean) FROM minute")),
             (QVariantList{30, 2000, 2290, 2580, 2195, 255, 255, 1, u"integer"_qs}));
}

// Takes a stored file, reads it, and then appends a fourth minute with the recorder. Old and new
// rows must afterwards read as one history.
void TestHistoryRecorder::aFileWrittenThroughQtSqlIsReadAndKeptOn()
{
    // Written by the version that reached SQLite through Qt SQL: three minutes from
    // 2024-03-01 00:00 UTC, a reply every 2 s with valuesAt(second) (load the minute),
    // the temperature missing in the third minute, the mains failed from second 150.
    const QString path = m_dir.filePath(QStringLiteral("History.db"));
    // Works on a copy, so that the stored file stays as it is for the next run.
    QVERIFY(
        QFile::copy(QStringLiteral(KESTREL_TEST_DATA "/history-written-through-qt-sql.db"), path));
    // QFile::copy carries the permissions over, and a source tree may be read-only; the recorder
    // needs to write to the copy.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    const qint64 from = kMidnight.toSecsSinceEpoch();
    {
        HistoryReader reader(path);
        QVERIFY2(reader.isOpen(), qPrintable(reader.errorText()));
        const std::vector<HistoryPoint> minutes = reader.load(from, from + 180, 60);
        QCOMPARE(minutes.size(), std::size_t(3));
        QCOMPARE(minutes[2].time, from + 120);
        QCOMPARE(minutes[2].min[0], 200.0);
        QCOMPARE(minutes[2].mean[0], 229.0);
        QCOMPARE(minutes[2].max[0], 258.0);
        QCOMPARE(minutes[2].mean[2], 2.0);
        QCOMPARE(minutes[1].mean[5], 25.5);
        QVERIFY(std::isnan(minutes[2].mean[5]));
        // Three minutes of 30 raw replies each.
        QCOMPARE(reader.load(from, from + 180, 0).size(), std::size_t(90));
    }
    // The clock starts where the file ends: its last reply is at second 178, the first new one at
    // 180, so no time is used twice.
    FakeClock clock(kMidnight.addSecs(180));
    {
        HistoryRecorder recorder(path, HistoryConfig{}, clock);
        QVERIFY(recorder.isOpen());
        for (int second = 180; second < 240; second += 2) {
            clock.set(kMidnight.addSecs(second));
            recorder.record(valuesAt(second), HistorySample::MainsFailed);
        }
    }
    // The 90 rows already there and 30 new ones. A smaller number would mean that opening or
    // purging had dropped old rows.
    QCOMPARE(sqlValue(path, QStringLiteral("SELECT count(*) FROM raw")), 120);
    QCOMPARE(
        sqlValue(path, QStringLiteral("SELECT bits FROM minute WHERE m = %1").arg(from / 60 + 3)),
        qint64(HistorySample::MainsFailed));
    HistoryReader reader(path);
    const std::vector<HistoryPoint> minutes = reader.load(from, from + 240, 60);
    QCOMPARE(minutes.size(), std::size_t(4));
    QCOMPARE(minutes[3].mean[2], 3.0);
}

// Gives a main with a QCoreApplication, which Qt SQL needs, and without a display. The moc include
// after it is required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestHistoryRecorder)
#include "test_historyrecorder.moc"
