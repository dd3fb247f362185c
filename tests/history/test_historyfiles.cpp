/*
 * Checks three independent conversions around the history: event log bytes to power event marks,
 * history points to CSV text, and the [History] section of platform.ini to retention times. The
 * first two work on data built in memory, the last on a file in a temporary folder. The tests
 * share no state besides the fixed noon that times are counted from.
 */
#include "history/HistoryConfig.h"
#include "history/HistoryCsv.h"
#include "history/PowerEventMarks.h"
#include "platform/AnsiCodec.h"
#include "platform/PlatformFile.h"
#include "records/EventLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QDateTime kNoon(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

} // namespace

class TestHistoryFiles : public QObject
{
    Q_OBJECT
private slots:
    void powerEventsAreMarked_data();
    void powerEventsAreMarked();
    void csvHoldsTheSpanShown();
    void retentionComesFromPlatformIni_data();
    void retentionComesFromPlatformIni();
};

void TestHistoryFiles::powerEventsAreMarked_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offsetSeconds");
    QTest::addColumn<bool>("marked");
    QTest::newRow("mains failure") << QStringLiteral("AC fail") << 0 << true;
    // The mark's text is compared with the original below, so the Chinese characters must also
    // survive being written to a log record and parsed again.
    QTest::newRow("battery low, Chinese") << QString::fromUtf8("电池欠压") << 0 << true;
    QTest::newRow("shutdown") << QStringLiteral("System shutdown") << 0 << true;
    QTest::newRow("not a power event") << QStringLiteral("Program start") << 0 << false;
    // The span runs from 11:00 to 13:00; two hours before noon is 10:00, outside it.
    QTest::newRow("before the span") << QStringLiteral("AC fail") << -7200 << false;
    // 3600 s after noon is 13:00, the end itself. The span includes its start but not its end, so
    // this record gets no mark.
    QTest::newRow("at the end of the span") << QStringLiteral("AC fail") << 3600 << false;
}

void TestHistoryFiles::powerEventsAreMarked()
{
    QFETCH(QString, text);
    QFETCH(int, offsetSeconds);
    QFETCH(bool, marked);
    const QDateTime when = kNoon.addSecs(offsetSeconds);
    // A neighbour record around it must not disturb the parse.
    const QByteArray log = eventLogRecord(kNoon.addSecs(-60), QStringLiteral("Program start")) +
                           eventLogRecord(when, text) +
                           eventLogRecord(kNoon.addSecs(60), QStringLiteral("Program end"));
    const std::vector<PowerEventMark> marks = powerEventMarks(
        log, kNoon.addSecs(-3600).toSecsSinceEpoch(), kNoon.addSecs(3600).toSecsSinceEpoch());
    // The neighbours lie within the span but are not power events, so the only possible mark is
    // that of the middle record.
    QCOMPARE(marks.size(), std::size_t(marked ? 1 : 0));
    if (marked) {
        QCOMPARE(marks[0].time, when.toSecsSinceEpoch());
        QCOMPARE(marks[0].text, text);
    }
}

void TestHistoryFiles::csvHoldsTheSpanShown()
{
    const qint64 t = kNoon.toSecsSinceEpoch();
    // After the time come the least, mean and greatest values, six fields each. Only the first
    // field differs between them (220, 220.5, 221), which shows in the row below whether the three
    // columns are in order.
    HistoryPoint a{t,
                   {220, 219.5, 45, 96, 50, 25},
                   {220.5, 219.5, 45, 96, 50, 25},
                   {221, 219.5, 45, 96, 50, 25}};
    HistoryPoint b = a;
    b.time = t + 60;
    // The last field has no value in this point; its three cells must be left empty, not filled
    // with a number.
    b.min[5] = b.mean[5] = b.max[5] = HistoryNoValue;
    HistoryPoint c = a;
    // Lies exactly on the end of the span passed below, so it must be left out: three points give
    // two rows.
    c.time = t + 120;
    const QByteArray csv = historyCsv({a, b, c}, t, t + 120);
    const QList<QByteArray> lines = csv.split('\n');
    QCOMPARE(lines.size(), 4); // header, two rows, the empty rest after the last CR LF
    QVERIFY(lines[0].startsWith("time,vin_min,vin_mean,vin_max,vout_min"));
    QCOMPARE(lines[1], QByteArray("2024-03-01 12:00:00,220.0,220.5,221.0,219.5,219.5,219.5,"
                                  "45.0,45.0,45.0,96.0,96.0,96.0,50.0,50.0,50.0,25.0,25.0,25.0\r"));
    // The three commas after the last 50.0 open three empty cells, so the row keeps its full
    // number of columns.
    QVERIFY2(lines[2].endsWith(",50.0,50.0,50.0,,,\r"), lines[2].constData());
}

void TestHistoryFiles::retentionComesFromPlatformIni_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("rawHours");
    QTest::addColumn<int>("minuteDays");
    QTest::newRow("no file") << QByteArray() << 48 << 365;
    QTest::newRow("both set") << QByteArray("[History]\r\nRawHours=24\r\nMinuteDays=730\r\n") << 24
                              << 730;
    // A value that is no number and a negative one both fall back to the defaults of 48 hours and
    // 365 days.
    QTest::newRow("not numbers") << QByteArray("[history]\r\nrawhours=x\r\nMinuteDays=-3\r\n") << 48
                                 << 365;
}

void TestHistoryFiles::retentionComesFromPlatformIni()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, rawHours);
    QFETCH(int, minuteDays);
    QTemporaryDir dir;
    // Empty bytes stand for no file at all: none is created, and find() looks in an empty folder.
    if (!ini.isEmpty()) {
        // The file object ends with this block, which closes it and writes out its buffer before
        // the settings are read.
        QFile f(dir.filePath(QStringLiteral("platform.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }
    const HistoryConfig config = HistoryConfig::from(PlatformFile::find(dir.path()));
    QCOMPARE(config.rawHours, rawHours);
    QCOMPARE(config.minuteDays, minuteDays);
}

QTEST_GUILESS_MAIN(TestHistoryFiles)
#include "test_historyfiles.moc"
