// The History window comes from its own module, which has its own copy of the program's
// shared state: what the window shows must still follow the running program's language,
// program folder and clock, and show the replies its history still holds in memory.
#include "common/Module1.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "records/EventLog.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempProgramFolder.h"
#include "ui/HistoryAction.h"
#include "ui/HistoryWindowLoader.h"

#include <QAction>
#include <QChartView>
#include <QComboBox>
#include <QScatterSeries>
#include <QTest>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// The greatest value the window draws for input voltage.
double highestInputVoltage(const QWidget &window)
{
    double highest = -std::numeric_limits<double>::infinity();
    for (const QChartView *view : window.findChildren<QChartView *>()) {
        for (QAbstractSeries *series : view->chart()->series()) {
            auto *line = qobject_cast<QXYSeries *>(series);
            if (!line || series->objectName() != HistoryDatabase::column(0))
                continue;
            for (const QPointF &p : line->points())
                highest = std::max(highest, p.y());
        }
    }
    return highest;
}

} // namespace

class TestHistoryWindowLoader : public QObject
{
    Q_OBJECT

private slots:
    void theWindowFollowsTheRunningProgram_data()
    {
        QTest::addColumn<int>("languageOffset");
        QTest::addColumn<QString>("title");
        QTest::newRow("English") << 0 << QStringLiteral("History");
        QTest::newRow("Chinese") << 1000 << QStringLiteral("历史曲线");
    }
    void theWindowFollowsTheRunningProgram()
    {
        QFETCH(int, languageOffset);
        QFETCH(QString, title);
        TempProgramFolder folder;
        QVERIFY(folder.isValid());
        // Long ago: a window on its own clock would leave this event outside its day.
        const QDateTime now(QDate(2001, 6, 1), QTime(12, 0));
        FakeClock clock(now);
        QFile log(folder.filePath(QStringLiteral("System.log")));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write(eventLogRecord(now.addSecs(-1800), QStringLiteral("AC fail")));
        log.close();
        module1().LanguageOffset = int16_t(languageOffset);

        std::unique_ptr<QWidget> window(createHistoryWindow(nullptr));
        module1().LanguageOffset = 0;
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("frmHistory"));
        QCOMPARE(window->windowTitle(), title);
        // The voltages' chart: the Battery page's has no power-event marks.
        auto *voltages = window->findChild<QChartView *>(QStringLiteral("chtVoltage"));
        QVERIFY(voltages);
        int marks = 0;
        for (QAbstractSeries *series : voltages->chart()->series()) {
            if (auto *events = qobject_cast<QScatterSeries *>(series))
                marks += int(events->count());
        }
        QCOMPARE(marks, 1);
    }

    // A new history's first minute: the recorder writes the first reply at once (a new
    // state) and holds the rest until the minute ends. The window opened from the menu, and
    // each later reading of it, must show the held replies too.
    void theWindowShowsTheRepliesOfTheRunningMinute_data()
    {
        QTest::addColumn<int>("laterRange");
        QTest::newRow("then the last hour") << 0;
        QTest::newRow("then the last week") << 2;
        QTest::newRow("then the last year") << 4;
    }
    void theWindowShowsTheRepliesOfTheRunningMinute()
    {
        QFETCH(int, laterRange);
        TempProgramFolder folder;
        QVERIFY(folder.isValid());
        FakeClock clock(QDateTime(QDate(2001, 6, 1), QTime(12, 0, 5)));
        HistoryRecorder recorder(folder.filePath(HistoryDatabase::fileName()), HistoryConfig{},
                                 clock);
        const auto reply = [&](double inputVolts) {
            recorder.record({inputVolts, 220, 30, 100, 50, 25}, 0);
            clock.advanceSeconds(5);
        };
        reply(220);
        reply(225);
        reply(230);

        QWidget owner;
        QAction *history = createHistoryAction(&owner, [&recorder] { recorder.flush(); });
        history->trigger();
        auto *window = owner.findChild<QWidget *>(QStringLiteral("frmHistory"));
        QVERIFY(window);
        QCOMPARE(highestInputVoltage(*window), 230.0); // the last day, at first

        reply(240);
        auto *range = window->findChild<QComboBox *>(QStringLiteral("cboRange"));
        QVERIFY(range);
        range->setCurrentIndex(laterRange);
        QCOMPARE(highestInputVoltage(*window), 240.0);
        QCOMPARE(recorder.pendingRows(), 0);
    }
};

QTEST_MAIN(TestHistoryWindowLoader)
#include "test_historywindowloader.moc"
