// What the History window reads: buckets from the raw, minute and hour-summary rows, each
// minute counted once, and the summary kept true to the minute rows as they change.
#include "history/HistoryDatabase.h"
#include "history/HistoryHourSummary.h"
#include "history/HistoryReader.h"
#include "history/SqliteDb.h"

#include "support/SqlValue.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <map>

namespace {

const qint64 kStart = 1709251200; // 2024-03-01 00:00 UTC, an hour's start
const qint64 kStartMinute = kStart / 60;

// The input voltage of minute m (mean, with the minute's spread around it) and its
// number of replies: every value differs, so a minute counted twice or lost shows.
int meanTenths(qint64 m)
{
    return 2000 + int(m % 97) * 3;
}
int replies(qint64 m)
{
    return 20 + int(m % 11);
}

// A history file written row by row, as the recorder leaves it. The tables are the
// recorder's; the rows go in through Qt SQL, a writer of its own, so every read here is
// also one of a file that other SQLite code wrote.
class HistoryFile
{
public:
    HistoryFile()
    {
        QString error;
        SqliteDb tables;
        if (!m_dir.isValid() || !HistoryDatabase::open(tables, path(), &error))
            return;
        tables.close();
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        m_db.setDatabaseName(path());
        m_ok = m_db.open();
    }
    ~HistoryFile()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    }
    bool isOpen() const { return m_ok; }
    QString path() const { return m_dir.filePath(QStringLiteral("History.db")); }

    // Minute rows [from, to) of the minutes since kStart; a failure's minutes read 0 V.
    bool putMinutes(qint64 from, qint64 to, int failedFrom = -1, int failedTo = -1)
    {
        m_db.transaction();
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO minute VALUES(?, ?, ?, ?, ?, 2195, "
                                 "2195, 2195, 450, 450, 450, 960, 960, 960, 500, 500, 500, NULL, "
                                 "NULL, NULL, 0)"));
        for (qint64 i = from; i < to; ++i) {
            const qint64 m = kStartMinute + i;
            const bool failed = i >= failedFrom && i < failedTo;
            const int mean = failed ? 0 : meanTenths(m);
            q.bindValue(0, m);
            q.bindValue(1, replies(m));
            q.bindValue(2, failed ? 0 : mean - 5);
            q.bindValue(3, mean);
            q.bindValue(4, failed ? 0 : mean + 5);
            if (!q.exec())
                return false;
        }
        return m_db.commit();
    }
    // One raw row (a reply) at kStart + second.
    bool putReply(qint64 second, int vinTenths)
    {
        QSqlQuery q(m_db);
        return q.exec(QStringLiteral("INSERT INTO raw VALUES(%1, %2, 2195, 450, 960, 500, NULL, 0)")
                          .arg(kStart + second)
                          .arg(vinTenths));
    }
    bool exec(const QString &sql)
    {
        QSqlQuery q(m_db);
        return q.exec(sql);
    }

private:
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
    bool m_ok = false;
};

struct Expected
{
    double min = 0, mean = 0, max = 0;
};

// The input voltage of each bucket, from the minutes the file holds.
std::map<qint64, Expected> expectedBuckets(const std::vector<std::pair<qint64, qint64>> &spans,
                                           qint64 bucket, int failedFrom = -1, int failedTo = -1)
{
    struct Sum
    {
        double lo = 1e9, hi = -1e9, sum = 0, n = 0;
    };
    std::map<qint64, Sum> sums;
    for (const auto &[from, to] : spans) {
        for (qint64 i = from; i < to; ++i) {
            const qint64 m = kStartMinute + i;
            const bool failed = i >= failedFrom && i < failedTo;
            const int mean = failed ? 0 : meanTenths(m);
            Sum &s = sums[m * 60 / bucket * bucket];
            s.lo = std::min(s.lo, failed ? 0.0 : mean - 5.0);
            s.hi = std::max(s.hi, failed ? 0.0 : mean + 5.0);
            s.sum += double(mean) * replies(m);
            s.n += replies(m);
        }
    }
    std::map<qint64, Expected> out;
    for (const auto &[t, s] : sums)
        out[t] = {s.lo / 10, s.sum / s.n / 10, s.hi / 10};
    return out;
}

bool sameAs(const std::vector<HistoryPoint> &points, const std::map<qint64, Expected> &expected,
            QString *why)
{
    if (points.size() != expected.size()) {
        *why = QStringLiteral("%1 points, %2 expected").arg(points.size()).arg(expected.size());
        return false;
    }
    auto e = expected.begin();
    for (const HistoryPoint &p : points) {
        const bool same = p.time == e->first && p.min[0] == e->second.min &&
                          p.max[0] == e->second.max && std::abs(p.mean[0] - e->second.mean) < 1e-9;
        if (!same) {
            *why = QStringLiteral("at %1: %2/%3/%4, expected %5 %6/%7/%8")
                       .arg(p.time)
                       .arg(p.min[0])
                       .arg(p.mean[0])
                       .arg(p.max[0])
                       .arg(e->first)
                       .arg(e->second.min)
                       .arg(e->second.mean)
                       .arg(e->second.max);
            return false;
        }
        ++e;
    }
    return true;
}

qint64 summedHours(const QString &path)
{
    return sqlValue(path,
                    QStringLiteral("SELECT count(*) FROM %1").arg(HistoryHourSummary::table()));
}

} // namespace

class TestHistoryReader : public QObject
{
    Q_OBJECT
private slots:
    void bucketsHoldEveryMinuteOnce_data();
    void bucketsHoldEveryMinuteOnce();
    void theSummaryFollowsTheMinuteRows_data();
    void theSummaryFollowsTheMinuteRows();
    void minutesWithoutAMinuteRowComeFromTheReplies_data();
    void minutesWithoutAMinuteRowComeFromTheReplies();
    void olderHoursThatNoWriterSummedAreRead();
    void theLargestMinuteThereIsHidesNoOther_data();
    void theLargestMinuteThereIsHidesNoOther();
};

void TestHistoryReader::bucketsHoldEveryMinuteOnce_data()
{
    QTest::addColumn<int>("bucket");
    QTest::addColumn<qint64>("from"); // seconds after kStart
    QTest::addColumn<qint64>("to");
    // Three days and a half of minutes, a failure of 5 minutes on the second day.
    QTest::newRow("minutes") << 60 << qint64(0) << qint64(84 * 3600);
    QTest::newRow("three minutes, mid-hour span") << 180 << qint64(1234) << qint64(50000);
    QTest::newRow("hours, whole span") << 3600 << qint64(0) << qint64(84 * 3600);
    QTest::newRow("hours, span starting mid-hour") << 3600 << qint64(1800) << qint64(84 * 3600);
    QTest::newRow("fourteen hours") << 14 * 3600 << qint64(0) << qint64(84 * 3600);
    QTest::newRow("hours, span past the newest minute")
        << 7200 << qint64(-86400) << qint64(100 * 3600);
}

void TestHistoryReader::bucketsHoldEveryMinuteOnce()
{
    QFETCH(int, bucket);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    HistoryFile file;
    QVERIFY(file.isOpen());
    const qint64 minutes = 84 * 60 + 17; // the last hour is running
    QVERIFY(file.putMinutes(0, minutes, 1500, 1505));

    HistoryReader reader(file.path());
    const qint64 firstMinute = std::max<qint64>(0, (from + 59) / 60);
    const qint64 lastMinute = std::min<qint64>(minutes, (to + 59) / 60);
    const auto expected = expectedBuckets({{firstMinute, lastMinute}}, bucket, 1500, 1505);
    // Twice: once summing the hours, once reading the summary.
    for (int pass = 0; pass < 2; ++pass) {
        QString why;
        QVERIFY2(sameAs(reader.load(kStart + from, kStart + to, bucket), expected, &why),
                 qPrintable(QStringLiteral("pass %1: %2").arg(pass).arg(why)));
    }
    // Whole hours were read from the summary.
    QCOMPARE(summedHours(file.path()) > 0, bucket % 3600 == 0);
    // The failure's 0 V is in its bucket's least value.
    const auto points = reader.load(kStart + from, kStart + to, bucket);
    const bool failureInSpan = from <= 1500 * 60 && to > 1505 * 60;
    const bool zeroSeen = std::any_of(points.begin(), points.end(),
                                      [](const HistoryPoint &p) { return p.min[0] == 0.0; });
    QCOMPARE(zeroSeen, failureInSpan);
    QVERIFY(std::isnan(points.front().mean[5])); // no temperature, not 0 °C
}

void TestHistoryReader::theSummaryFollowsTheMinuteRows_data()
{
    QTest::addColumn<QString>("change"); // made after a first read
    QTest::newRow("new hours") << "append";
    QTest::newRow("oldest minutes purged mid-hour") << "purge";
    QTest::newRow("minutes written into a summed hour") << "backfill";
}

void TestHistoryReader::theSummaryFollowsTheMinuteRows()
{
    QFETCH(QString, change);
    HistoryFile file;
    QVERIFY(file.isOpen());
    // Ten hours, with a gap of two hours that a clock set back may fill later.
    QVERIFY(file.putMinutes(0, 3 * 60));
    QVERIFY(file.putMinutes(5 * 60, 10 * 60 + 30));
    const qint64 to = kStart + 40 * 3600;
    {
        HistoryReader reader(file.path());
        QCOMPARE(reader.load(kStart, to, 3600).size(), std::size_t(9));
    }
    QCOMPARE(summedHours(file.path()), qint64(8)); // the running tenth hour is not summed

    std::vector<std::pair<qint64, qint64>> spans;
    if (change == QStringLiteral("append")) {
        QVERIFY(file.putMinutes(10 * 60 + 30, 14 * 60 + 5));
        spans = {{0, 3 * 60}, {5 * 60, 14 * 60 + 5}};
    } else if (change == QStringLiteral("purge")) {
        QVERIFY(file.exec(
            QStringLiteral("DELETE FROM minute WHERE m < %1").arg(kStartMinute + 2 * 60 + 20)));
        spans = {{2 * 60 + 20, 3 * 60}, {5 * 60, 10 * 60 + 30}};
    } else {
        QVERIFY(file.putMinutes(3 * 60 + 10, 4 * 60 + 50));
        spans = {{0, 3 * 60}, {3 * 60 + 10, 4 * 60 + 50}, {5 * 60, 10 * 60 + 30}};
    }
    HistoryReader reader(file.path());
    QString why;
    QVERIFY2(sameAs(reader.load(kStart, to, 3600), expectedBuckets(spans, 3600), &why),
             qPrintable(why));
}

void TestHistoryReader::minutesWithoutAMinuteRowComeFromTheReplies_data()
{
    QTest::addColumn<int>("minuteRows"); // minutes since kStart that have their row
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("lastMean");
    // Replies every 2 s for three minutes at 100.0 V, 150.0 V and 250.0 V.
    QTest::newRow("the first minute running") << 0 << 3 << 250.0;
    QTest::newRow("two minutes summed, the third running") << 2 << 3 << 250.0;
    QTest::newRow("all three summed") << 3 << 3 << double(meanTenths(kStartMinute + 2)) / 10;
}

void TestHistoryReader::minutesWithoutAMinuteRowComeFromTheReplies()
{
    QFETCH(int, minuteRows);
    QFETCH(int, points);
    QFETCH(double, lastMean);
    HistoryFile file;
    QVERIFY(file.isOpen());
    const int volts[3] = {1000, 1500, 2500};
    for (int s = 0; s < 180; s += 2)
        QVERIFY(file.putReply(s, volts[s / 60]));
    QVERIFY(file.putMinutes(0, minuteRows));

    HistoryReader reader(file.path());
    const std::vector<HistoryPoint> got = reader.load(kStart - 86400, kStart + 3600, 60);
    QCOMPARE(got.size(), std::size_t(points));
    for (int i = 0; i < points; ++i) {
        // A summed minute is read from its row alone: its replies are not counted again.
        const double mean =
            i < minuteRows ? double(meanTenths(kStartMinute + i)) / 10 : double(volts[i]) / 10;
        QCOMPARE(got[std::size_t(i)].time, kStart + 60 * i);
        QCOMPARE(got[std::size_t(i)].mean[0], mean);
    }
    QCOMPARE(got.back().mean[0], lastMean);
}

// A file written before the recorder kept the summary: its writer now keeps the hours it
// writes, and the older ones have none.
void TestHistoryReader::olderHoursThatNoWriterSummedAreRead()
{
    HistoryFile file;
    QVERIFY(file.isOpen());
    QVERIFY(file.putMinutes(0, 10 * 60 + 30));
    {
        SqliteDb writer;
        QString error;
        QVERIFY2(HistoryDatabase::open(writer, file.path(), &error), qPrintable(error));
        HistoryHourSummary summary(writer);
        QVERIFY(writer.transaction());
        QVERIFY2(summary.keep(8, 11), qPrintable(summary.errorText()));
        QVERIFY(writer.commit());
    }
    HistoryReader reader(file.path());
    QString why;
    QVERIFY2(sameAs(reader.load(kStart, kStart + 40 * 3600, 3600),
                    expectedBuckets({{0, 10 * 60 + 30}}, 3600), &why),
             qPrintable(why));
}

void TestHistoryReader::theLargestMinuteThereIsHidesNoOther_data()
{
    QTest::addColumn<int>("bucket");
    QTest::newRow("minutes") << 60;
    QTest::newRow("hours") << 3600;
}

void TestHistoryReader::theLargestMinuteThereIsHidesNoOther()
{
    QFETCH(int, bucket);
    HistoryFile file;
    QVERIFY(file.isOpen());
    QVERIFY(file.putMinutes(0, 3 * 60));
    // A damaged or hostile file's newest minute, with no minute after it.
    QVERIFY(file.exec(QStringLiteral("INSERT INTO minute(m, n, vin_min, vin_mean, vin_max) "
                                     "VALUES(%1, 1, 1, 1, 1)")
                          .arg(std::numeric_limits<qint64>::max())));
    HistoryReader reader(file.path());
    QString why;
    QVERIFY2(sameAs(reader.load(kStart, kStart + 4 * 3600, bucket),
                    expectedBuckets({{0, 3 * 60}}, bucket), &why),
             qPrintable(why));
}

QTEST_MAIN(TestHistoryReader)
#include "test_historyreader.moc"
