// The History window: its charts drawn from the reader's points, their shared time axis and
// the power events' marks, a new history's first reply, both languages.
#include "common/Module1.h"
#include "history/BatteryRecords.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryReader.h"
#include "history/HistoryRecorder.h"
#include "history/SqliteDb.h"
#include "records/EventLog.h"
#include "ui/BatteryPage.h"
#include "ui/frmHistory.h"

#include "support/FakeClock.h"

#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFile>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

// The fixtures' times are offsets from this noon in UTC. As seconds since the epoch it is
// 1709294400, and the charts' x values are that times 1000. The Battery page's expected texts
// follow from it too: 3600 s earlier is 2024-03-01 11:00.
const QDateTime kStart(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

// Two hours of replies every 10 s from kStart, with a mains failure of 20 s (0 V) in one
// minute; the clock is left at the last reply.
void writeTwoHours(const QString &db, FakeClock &clock)
{
    // record() takes no time, so the clock has to be set before each call. The recorder is a local
    // and is gone before any window opens the same file.
    HistoryRecorder recorder(db, HistoryConfig{}, clock);
    // The replies run from 0 to 7190 s, 720 in all. The input steps through 200, 210 up to 250 V
    // as s % 60 goes from 0 to 50, and the third value rises by one every ten minutes because s /
    // 600 is an integer division.
    for (int s = 0; s < 7200; s += 10) {
        clock.set(kStart.addSecs(s));
        // Only the replies at 5400 and 5410 s fail. Both lie in the minute from 5400 to 5459,
        // beside four good replies, so that minute's least value is 0 V while its greatest stays
        // at 250 V.
        const bool failed = s >= 5400 && s < 5420;
        recorder.record(
            {failed ? 0.0 : 200.0 + s % 60, 219.5, double(s / 600), 96, failed ? 0.0 : 50.0, 25},
            failed ? HistorySample::MainsFailed : 0);
    }
}

} // namespace

class TestFrmHistory : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before every data row. Two tests set the offset to 1000, and without the
    // reset the tests after them would find Chinese texts.
    void init() { module1().LanguageOffset = 0; }
    void chartSeriesMatchTheRows_data();
    void chartSeriesMatchTheRows();
    void chartsShareOneTimeAxisAndMarksStandApart();
    void linesBreakWhereNoReadingsCame_data();
    void linesBreakWhereNoReadingsCame();
    void theTimeAxisDatesASpanOfMoreThanADay_data();
    void theTimeAxisDatesASpanOfMoreThanADay();
    void theFirstReplyShowsAtOnce();
    void historyWindowInBothLanguages_data();
    void historyWindowInBothLanguages();
    void theBatteryPageShowsTheSpanAndCountsEverything_data();
    void theBatteryPageShowsTheSpanAndCountsEverything();
    void theBatteryPageSaysTheBatterysAge_data();
    void theBatteryPageSaysTheBatterysAge();
};

void TestFrmHistory::chartSeriesMatchTheRows_data()
{
    QTest::addColumn<int>("range");
    // Two hours of replies every 10 s, and a mains failure of 20 s (0 V) in one minute.
    QTest::newRow("hour") << int(HistoryRange::Hour);
    QTest::newRow("day") << int(HistoryRange::Day);
    QTest::newRow("week") << int(HistoryRange::Week);
    QTest::newRow("year") << int(HistoryRange::Year);
}

// Checks the window against a second reading of the same file: the reader is given the window's
// own span and bucket, and points, lines, axis, marks and CSV must all agree with what it returns.
void TestFrmHistory::chartSeriesMatchTheRows()
{
    QFETCH(int, range);
    // Declared first so that it is destroyed last: the window, the reader and the files are gone
    // before the folder is removed.
    QTemporaryDir folder;
    const QString db = folder.filePath(HistoryDatabase::fileName());
    FakeClock clock(kStart);
    writeTwoHours(db, clock);
    QFile log(folder.filePath(QStringLiteral("System.log")));
    QVERIFY(log.open(QIODevice::WriteOnly));
    // The log is written in local time, and the mark read back from it must still fall on the same
    // epoch second as kStart plus 5400 s.
    log.write(eventLogRecord(kStart.addSecs(5400).toLocalTime(), QStringLiteral("AC fail")));
    log.write(eventLogRecord(kStart.addSecs(5410).toLocalTime(), QStringLiteral("Program end")));
    log.close();

    // Nine seconds after the last reply. An hour back from here begins near 3599 s, so the failure
    // at 5400 s lies inside even the shortest span.
    clock.set(kStart.addSecs(7199));
    frmHistory window(db, log.fileName(), clock);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Set only after the window is exposed, because the bucket depends on the width the plot has
    // been given.
    window.setRange(HistoryRange(range));

    // The points are the reader's at the window's bucket, about one a pixel of the plot.
    const auto [from, to] = window.visibleSpan();
    HistoryReader reader(db);
    const std::vector<HistoryPoint> expected = reader.load(from, to, window.bucketSeconds());
    QCOMPARE(window.points().size(), expected.size());
    QVERIFY(!expected.empty());
    auto *voltage = window.findChild<QChartView *>(QStringLiteral("chtVoltage"));
    QVERIFY(voltage);
    const qreal plotWidth = voltage->chart()->plotArea().width();
    // Bucket times pixels must cover the span, which means no more than one bucket a pixel. A week
    // of 604800 s on 600 pixels needs buckets of at least 1008 s. The hour is exempt from this
    // bound but not from the next.
    QVERIFY2(range == int(HistoryRange::Hour) || window.bucketSeconds() * plotWidth >= to - from,
             qPrintable(QStringLiteral("bucket %1 s over %2 pixels")
                            .arg(window.bucketSeconds())
                            .arg(plotWidth)));
    // The other bound keeps the drawing from getting coarse: there is at least one bucket for
    // every two pixels. For the week on 600 pixels that allows 2016 s at most, and for the hour 12
    // s.
    QVERIFY(window.bucketSeconds() * plotWidth <= 2 * (to - from));

    // Each line passes through every point's least and greatest value, and no other.
    for (int q = 0; q < 6; ++q) {
        // Sets leave out order and repeats, so a point whose least and greatest values are equal
        // counts once on both sides, and it does not matter how the quantity is split into lines.
        QSet<QPair<double, double>> drawn;
        for (const QList<QPointF> &line : window.lines(q)) {
            for (const QPointF &pt : line)
                drawn.insert({pt.x(), pt.y()});
        }
        QSet<QPair<double, double>> values;
        for (const HistoryPoint &p : window.points()) {
            // The index is p's distance from the start of the vector, so this holds only while p
            // refers into the same storage that points() returns here.
            QCOMPARE(p.time, expected[&p - window.points().data()].time);
            // The chart's x axis counts milliseconds and the points carry seconds, hence the
            // factor of 1000.
            values.insert({double(p.time) * 1000.0, p.min[std::size_t(q)]});
            values.insert({double(p.time) * 1000.0, p.max[std::size_t(q)]});
        }
        QCOMPARE(drawn, values);
    }
    // The failure's 0 V is drawn, and inside the value axis, whatever the span.
    const QList<QList<QPointF>> input = window.lines(0);
    // Comparing with exactly 0 is sound, as the failed replies' 0.0 comes through as a bucket's
    // least value and is not averaged with the good replies beside it.
    QVERIFY(std::any_of(input.begin(), input.end(), [](const QList<QPointF> &line) {
        return std::any_of(line.begin(), line.end(), [](const QPointF &p) { return p.y() == 0; });
    }));
    for (QAbstractAxis *axis : voltage->chart()->axes(Qt::Vertical)) {
        auto *values = qobject_cast<QValueAxis *>(axis);
        QVERIFY(values);
        QVERIFY(values->min() <= 0);
        // The fixture's input reaches 250 V at most, so this asks for headroom above the highest
        // value drawn.
        QVERIFY(values->max() >= 259);
    }
    // The log holds two records, but only "AC fail" makes a mark; "Program end" makes none.
    QCOMPARE(window.marks().size(), std::size_t(1));
    QCOMPARE(window.marks()[0].time, kStart.addSecs(5400).toSecsSinceEpoch());

    // The CSV holds what the charts show: a line per point after the header.
    const QByteArray csv = window.visibleCsv();
    QCOMPARE(csv.count("\r\n"), qsizetype(expected.size()) + 1);
    const QString file = folder.filePath(QStringLiteral("out.csv"));
    QString error;
    QVERIFY2(window.exportCsv(file, &error), qPrintable(error));
    QFile out(file);
    QVERIFY(out.open(QIODevice::ReadOnly));
    // The exported file must equal the text byte for byte, line ends included.
    QCOMPARE(out.readAll(), csv);
}

// Compares the plots' edges in window coordinates at several widths, then the bucket as the plot
// grows and shrinks, then the marks' colour against the lines.
void TestFrmHistory::chartsShareOneTimeAxisAndMarksStandApart()
{
    QTemporaryDir folder;
    FakeClock clock(kStart);
    const QString db = folder.filePath(HistoryDatabase::fileName());
    // Values whose labels differ in width from chart to chart ("300.0" V, "25.0" °C).
    writeTwoHours(db, clock);
    frmHistory window(db, folder.filePath(QStringLiteral("System.log")), clock);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The readings' four; the Battery page's chart has a time axis of its own.
    const QList<QChartView *> views =
        window.findChild<QWidget *>(QStringLiteral("pageReadings"))->findChildren<QChartView *>();
    QCOMPARE(views.size(), 4);
    // The plots begin and end at the same x on screen, whatever their legends and labels.
    const auto plotOnScreen = [&window](QChartView *v) {
        // plotArea() is relative to the chart, so it is shifted by the view's place in the window.
        // A view at x 10 whose plot begins at 60 gives 70, which can be compared between views.
        const QRectF area = v->chart()->plotArea();
        return QRectF(v->mapTo(&window, QPoint(0, 0)), area.size()).translated(area.topLeft());
    };
    // The widths go up and then down, so the alignment has to survive shrinking as well as
    // growing.
    for (int width : {900, 1200, 700}) {
        window.resize(width, 820);
        QCoreApplication::processEvents();
        const QRectF first = plotOnScreen(views.first());
        QVERIFY(first.width() > 100);
        for (QChartView *v : views) {
            QCOMPARE(plotOnScreen(v).left(), first.left());
            QCOMPARE(plotOnScreen(v).right(), first.right());
        }
    }
    // A wider plot is read at a finer bucket, a narrower one at a coarser.
    window.setRange(HistoryRange::Week);
    QCoreApplication::processEvents();
    int previous = window.bucketSeconds();
    for (int width : {1800, 600}) {
        window.resize(width, 820);
        QCoreApplication::processEvents();
        // A second pass gives work queued while the resize was handled its turn before the bucket
        // is read.
        QCoreApplication::processEvents();
        const qreal plot = views.first()->chart()->plotArea().width();
        const int bucket = window.bucketSeconds();
        // Each width is judged against the one before: 1800 must give a smaller bucket than 700
        // did, and 600 a larger one than 1800 did.
        QVERIFY2(width > 900 ? bucket < previous : bucket > previous,
                 qPrintable(QStringLiteral("%1 s buckets at %2 pixels").arg(bucket).arg(plot)));
        QVERIFY(bucket * plot >= 7 * 86400);
        previous = bucket;
    }

    // The power events' marks take a colour no line has.
    for (QChartView *v : views) {
        // A default QColor is invalid and stays so until a scatter series is found, so the
        // isValid() check below also proves that this chart has marks at all.
        QColor marks;
        QList<QColor> lines;
        for (QAbstractSeries *s : v->chart()->series()) {
            if (auto *scatter = qobject_cast<QScatterSeries *>(s))
                marks = scatter->color();
        }
        QVERIFY(marks.isValid());
        // All six quantities are compared with each chart's marks, not just those the chart draws
        // itself.
        for (int q = 0; q < 6; ++q)
            QVERIFY2(window.series(q)->pen().color() != marks,
                     qPrintable(window.series(q)->name()));
    }
}

// Replies come every 2 s, so a silence of 2 means none missed and 4 means one missed. The expected
// lines show that a single missed reply does not break a line, while 30 s does in the hour, 420 s
// in the day and 3600 s in the week.
void TestFrmHistory::linesBreakWhereNoReadingsCame_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("silence"); // seconds from the last reply before to the first after
    QTest::addColumn<int>("lines");
    QTest::newRow("hour, a reply missed") << int(HistoryRange::Hour) << 4 << 1;
    QTest::newRow("hour, half a minute without") << int(HistoryRange::Hour) << 30 << 2;
    QTest::newRow("day, no monitor for 7 minutes") << int(HistoryRange::Day) << 420 << 2;
    QTest::newRow("week, none missed") << int(HistoryRange::Week) << 2 << 1;
    QTest::newRow("week, no monitor for an hour") << int(HistoryRange::Week) << 3600 << 2;
}

void TestFrmHistory::linesBreakWhereNoReadingsCame()
{
    QFETCH(int, range);
    QFETCH(int, silence);
    QFETCH(int, lines);
    QTemporaryDir folder;
    const QString db = folder.filePath(HistoryDatabase::fileName());
    FakeClock clock(kStart);
    // Six hours of replies every 2 s, 220 V before the silence and 0 V (a failure) after it,
    // which ends 25 minutes before the last.
    const int hours = 6 * 3600;
    // Second of the last reply before the silence; hours holds seconds, 21600. With a silence of
    // 30 this is 20070 and replies resume at 20100, which is 1500 s before the end. The rows'
    // silences are even, so a reply falls on both edges.
    const int silent = hours - 1500 - silence;
    {
        HistoryRecorder recorder(db, HistoryConfig{}, clock);
        for (int s = 0; s < hours; s += 2) {
            // Both comparisons are strict so that the replies at the two edges are kept. With a
            // silence of 2 no reply lies between them and nothing is skipped.
            if (s > silent && s < silent + silence)
                continue;
            clock.set(kStart.addSecs(s));
            recorder.record({s > silent ? 0.0 : 220.0, 219.5, 40, 96, 50, 25},
                            s > silent ? HistorySample::MainsFailed : 0);
        }
    }
    // The hour's span begins near 18000 s, and the silences tested with it lie after 20000 s, so
    // both sides of the break are in view.
    clock.set(kStart.addSecs(hours - 1));
    frmHistory window(db, folder.filePath(QStringLiteral("System.log")), clock);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setRange(HistoryRange(range));

    const QList<QList<QPointF>> drawn = window.lines(0);
    QCOMPARE(drawn.size(), lines);
    const double silenceFrom = double(kStart.addSecs(silent).toSecsSinceEpoch()) * 1000;
    const double silenceTo = silenceFrom + silence * 1000.0;
    if (lines == 2) {
        // Nothing is drawn across the silence: the lines end and begin at its edges' buckets.
        const double bucket = std::max(window.bucketSeconds(), 1) * 1000.0;
        // A line's end point may stand earlier than the reply it holds, by less than one bucket,
        // but not later. The same holds for the next line's first point against the end of the
        // silence.
        QVERIFY(drawn[0].back().x() <= silenceFrom);
        QVERIFY(drawn[0].back().x() > silenceFrom - bucket);
        QVERIFY(drawn[1].front().x() <= silenceTo);
        QVERIFY(drawn[1].front().x() > silenceTo - bucket);
        // The first bucket after the silence must not take in a 220 V reply from before it, so its
        // value is exactly 0.
        QCOMPARE(drawn[1].front().y(), 0.0);
    }
    // However often a line breaks, its quantity has one entry in the legend.
    auto *voltage = window.findChild<QChartView *>(QStringLiteral("chtVoltage"));
    QVERIFY(voltage);
    // Lets the legend settle before its entries are counted.
    QCoreApplication::processEvents();
    int entries = 0;
    // Hidden markers count as 0, so a second line of the same quantity may have a marker as long
    // as it is not shown.
    for (QLegendMarker *marker : voltage->chart()->legend()->markers())
        entries += marker->isVisible() ? 1 : 0;
    QCOMPARE(entries, 3); // input, output, power events

    // A wider span draws the history as one line again.
    window.setRange(HistoryRange::Year);
    QCOMPARE(window.lines(0).size(), 1);
}

void TestFrmHistory::theTimeAxisDatesASpanOfMoreThanADay_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<bool>("dated");
    QTest::newRow("an hour within a day") << int(HistoryRange::Hour) << QTime(12, 30) << false;
    // An hour back from 00:20 is 23:20 on 29 February, so the two ends carry different dates
    // although the span is short.
    QTest::newRow("an hour across midnight") << int(HistoryRange::Hour) << QTime(0, 20) << true;
    QTest::newRow("a day") << int(HistoryRange::Day) << QTime(18, 34) << true;
    QTest::newRow("a week") << int(HistoryRange::Week) << QTime(18, 34) << true;
}

void TestFrmHistory::theTimeAxisDatesASpanOfMoreThanADay()
{
    QFETCH(int, range);
    QFETCH(QTime, now);
    QFETCH(bool, dated);
    QTemporaryDir folder;
    FakeClock clock(QDateTime(kStart.date(), now, Qt::UTC));
    // Neither the database nor the log exists here; the axis has to follow from the clock and the
    // range alone.
    frmHistory window(folder.filePath(HistoryDatabase::fileName()),
                      folder.filePath(QStringLiteral("System.log")), clock);
    window.setRange(HistoryRange(range));
    // Takes in the Battery page's chart as well as those of the readings.
    for (QChartView *view : window.findChildren<QChartView *>()) {
        const QList<QAbstractAxis *> axes = view->chart()->axes(Qt::Horizontal);
        QCOMPARE(axes.size(), 1);
        auto *x = qobject_cast<QDateTimeAxis *>(axes.front());
        QVERIFY(x);
        // Both ends are written in the axis's own format, and the checks then look for each end's
        // month and day in the result.
        const QString first = x->min().toString(x->format());
        const QString last = x->max().toString(x->format());
        QCOMPARE(first.contains(x->min().toString(QStringLiteral("MM-dd"))), dated);
        QCOMPARE(last.contains(x->max().toString(QStringLiteral("MM-dd"))), dated);
        // A day or a week ends at the time of day it began, 18:34 here, so labels without a date
        // would read the same at both ends.
        QVERIFY2(first != last, qPrintable(first));
    }
}

void TestFrmHistory::theFirstReplyShowsAtOnce()
{
    QTemporaryDir folder;
    const QString db = folder.filePath(HistoryDatabase::fileName());
    FakeClock clock(kStart);
    // The recorder stays alive through the whole test, so the second reply is still held back when
    // the window opens, and only the first one can be read.
    HistoryRecorder recorder(db, HistoryConfig{}, clock);
    recorder.record({221, 219.5, 40, 96, 50, 25}, 0);
    clock.set(kStart.addSecs(2));
    recorder.record({223, 219.5, 41, 96, 50, 25}, 0); // waits for the minute's end

    // The window opens a few seconds into a new history, on its default span.
    clock.set(kStart.addSecs(5));
    frmHistory window(db, folder.filePath(QStringLiteral("System.log")), clock);
    QCOMPARE(window.range(), HistoryRange::Day);
    QCOMPARE(window.points().size(), std::size_t(1));
    // The single reply's least and greatest values are both 221, and they make one point rather
    // than two.
    QCOMPARE(window.series(0)->points(),
             QList<QPointF>{QPointF(double(kStart.toSecsSinceEpoch()) * 1000.0, 221)});
    // One point has no segment to draw, so the series would show nothing unless its points were
    // made visible.
    QVERIFY(window.series(0)->pointsVisible());

    // Once there is a line, it is drawn as one.
    clock.set(kStart.addSecs(400));
    recorder.record({224, 219.5, 41, 96, 50, 25}, 0);
    // Writes out what is still held back, so that the reload below finds more than the first
    // point.
    recorder.flush();
    window.reload();
    QVERIFY(window.series(0)->points().size() > 1);
    QVERIFY(!window.series(0)->pointsVisible());
}

void TestFrmHistory::historyWindowInBothLanguages_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("firstRange");
    QTest::addColumn<QString>("inputSeries");
    QTest::newRow("English") << 0 << QStringLiteral("History") << QStringLiteral("Last hour")
                             << QStringLiteral("Input");
    // An offset of 1000 selects the Chinese texts and 0 the English ones.
    QTest::newRow("Chinese") << 1000 << QString::fromUtf8("历史曲线")
                             << QString::fromUtf8("最近一小时") << QString::fromUtf8("输入电压");
}

void TestFrmHistory::historyWindowInBothLanguages()
{
    QFETCH(int, offset);
    QFETCH(QString, title);
    QFETCH(QString, firstRange);
    QFETCH(QString, inputSeries);
    // Set before the window is built, so that its title, range box and series names are made in
    // that language.
    module1().LanguageOffset = int16_t(offset);
    QTemporaryDir folder;
    FakeClock clock(kStart);
    // A file that is not a database: the window opens empty instead of failing.
    QFile junk(folder.filePath(QStringLiteral("junk.db")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(2048, 'x'));
    junk.close();
    frmHistory window(junk.fileName(), folder.filePath(QStringLiteral("System.log")), clock);
    QCOMPARE(window.windowTitle(), title);
    auto *box = window.findChild<QComboBox *>(QStringLiteral("cboRange"));
    QVERIFY(box);
    QCOMPARE(box->itemText(0), firstRange);
    QCOMPARE(window.series(0)->name(), inputSeries);
    QVERIFY(window.points().empty());
}

void TestFrmHistory::theBatteryPageShowsTheSpanAndCountsEverything_data()
{
    QTest::addColumn<int>("languageOffset");
    QTest::addColumn<QStringList>("counts"); // the table's values, top to bottom

    // The values follow from the records the test adds. The lengths 300 + 130 + 1200 make 1630 s,
    // or 0:27:10. The transfer at 11:00 is both the latest and the longest, 1200 s. "2 (1)" is two
    // self-tests with one failed, the last of them 7200 s before noon.
    QTest::newRow("English") << 0
                             << QStringList{QStringLiteral("3"),
                                            QStringLiteral("0:27:10"),
                                            QStringLiteral("2024-03-01 11:00, 0:20:00"),
                                            QStringLiteral("Input voltage low"),
                                            QStringLiteral("UPS stopped answering"),
                                            QStringLiteral("2 (1)"),
                                            QStringLiteral("2024-03-01 10:00, Failed")};
    QTest::newRow("Chinese") << 1000
                             << QStringList{QStringLiteral("3"),
                                            QStringLiteral("0:27:10"),
                                            QStringLiteral("2024-03-01 11:00, 0:20:00"),
                                            QString::fromUtf8("市电电压过低"),
                                            QString::fromUtf8("UPS无响应"),
                                            QStringLiteral("2 (1)"),
                                            QString::fromUtf8("2024-03-01 10:00, 失败")};
}

void TestFrmHistory::theBatteryPageShowsTheSpanAndCountsEverything()
{
    QFETCH(int, languageOffset);
    QFETCH(QStringList, counts);
    module1().LanguageOffset = int16_t(languageOffset);

    QTemporaryDir folder;
    const QString path = folder.filePath(HistoryDatabase::fileName());
    {
        // The inner scope ends this connection before the window opens the same file.
        SqliteDb db;
        QString error;
        QVERIFY(HistoryDatabase::open(db, path, &error));
        // A week ago, an hour ago and one ending now; a test in the span, one long before.
        const qint64 now = kStart.toSecsSinceEpoch();
        using C = TransferRecord::Cause;
        using E = TransferRecord::End;
        for (const auto &[ago, seconds, cause, end] :
             {std::tuple{7 * 86400, 300, C::InputLost, E::MainsBack},
              std::tuple{5400, 130, C::InputLost, E::MainsBack},
              std::tuple{3600, 1200, C::InputLow, E::LinkLost}}) {
            // Counted back from noon, 5400 s gives a transfer from 10:30:00 to 10:32:10 and 3600 s
            // one from 11:00 to 11:20; the first one lies seven days back.
            TransferRecord t;
            t.start = now - ago;
            t.end = t.start + seconds;
            t.cause = cause;
            t.ended = end;
            QVERIFY(BatteryRecords::add(db, t, &error));
        }
        for (const auto &[ago, result] : {std::tuple{30 * 86400, SelfTestRecord::Result::Passed},
                                          std::tuple{7200, SelfTestRecord::Result::Failed}}) {
            SelfTestRecord t;
            t.start = now - ago;
            t.end = t.start + 10;
            // These two give the dip of 0.06 V that the test series must show.
            t.cellBefore = 2.25;
            t.cellLowest = 2.19;
            t.result = result;
            QVERIFY(BatteryRecords::add(db, t, &error));
        }
    }
    FakeClock clock(kStart);
    frmHistory window(path, folder.filePath(QStringLiteral("System.log")), clock);
    window.setRange(HistoryRange::Day);
    window.showBatteryPage();
    BatteryPage *page = window.batteryPage();
    // The window itself is never shown, so isVisible() would be false; isVisibleTo() asks whether
    // the page would show along with its window.
    QCOMPARE(page->isVisibleTo(&window), true);

    // The day's two transfers and its test are drawn; the table counts the whole file.
    QCOMPARE(page->transfers().size(), std::size_t(2));
    QCOMPARE(page->selfTests().size(), std::size_t(1));
    QLineSeries *blocks = page->dischargeSeries();
    // Four points for each of the day's two transfers.
    QCOMPARE(blocks->count(), 8);
    // The second point stands at the transfer's start but already at full height, the length in
    // minutes: 130 s is about 2.17.
    QCOMPARE(blocks->at(1), QPointF(double(kStart.toSecsSinceEpoch() - 5400) * 1000.0, 130 / 60.0));
    QScatterSeries *failed = page->testSeries(SelfTestRecord::Result::Failed);
    QCOMPARE(failed->count(), 1);
    // 2.25 - 2.19 is not exact in binary, hence the tolerance.
    QVERIFY(std::abs(failed->at(0).y() - 0.06) < 1e-9);
    for (int row = 0; row < counts.size(); ++row)
        QCOMPARE(page->cell(row, 1), counts[row]);

    // A month's span draws the week-old one too.
    window.setRange(HistoryRange::Month);
    QCOMPARE(page->transfers().size(), std::size_t(3));
    QCOMPARE(page->selfTests().size(), std::size_t(1));
}

// The due dates are four years after the install date. Due on the very day already warns, and only
// full months count: from 15 January 2023 to 1 March 2024 is 1 year 1 month.
void TestFrmHistory::theBatteryPageSaysTheBatterysAge_data()
{
    QTest::addColumn<QDate>("installed");
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("warns");

    // kStart is 2024-03-01.
    QTest::newRow("no install date") << QDate() << "Install date: not set" << false;
    QTest::newRow("due for four years") << QDate(2016, 2, 1)
                                        << "(8 years 1 month ago) and is due for replacement "
                                           "since 2020-02-01"
                                        << true;
    QTest::newRow("due this very day")
        << QDate(2020, 3, 1) << "due for replacement since 2024-03-01" << true;
    QTest::newRow("not yet due") << QDate(2023, 1, 15)
                                 << "Installed on 2023-01-15, 1 year 1 month ago; replacement due "
                                    "on 2027-01-15"
                                 << false;
}

void TestFrmHistory::theBatteryPageSaysTheBatterysAge()
{
    QFETCH(QDate, installed);
    QFETCH(QString, says);
    QFETCH(bool, warns);

    QTemporaryDir folder;
    FakeClock clock(kStart);
    frmHistory window(folder.filePath(HistoryDatabase::fileName()),
                      folder.filePath(QStringLiteral("System.log")), clock);
    BatteryConfig config;
    // For the row without a date the config keeps its default, which must read as not set.
    if (installed.isValid())
        config.installed = installed;
    window.setBatteryFacts(config, 600);
    const QString notes = window.batteryPage()->notes();
    // Each row names only a part of the notes, so a substring is enough.
    QVERIFY2(notes.contains(says), qPrintable(notes));
    QCOMPARE(window.batteryPage()->warns(), warns);
    // Nothing measured in an empty history: the typed time stands alone.
    QVERIFY2(notes.contains(QStringLiteral("Measured battery life: not yet")), qPrintable(notes));
}

// Supplies main() with the QApplication that widgets need. The .moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFrmHistory)
#include "test_frmhistory.moc"
