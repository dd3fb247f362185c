// The History window comes from its own module, which has its own copy of the program's
// shared state: what the window shows must still follow the running program's language,
// program folder and clock.
#include "common/Module1.h"
#include "records/EventLog.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempProgramFolder.h"
#include "ui/HistoryWindowLoader.h"

#include <QChartView>
#include <QScatterSeries>
#include <QTest>

#include <memory>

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
        const QList<QChartView *> charts = window->findChildren<QChartView *>();
        QVERIFY(!charts.isEmpty());
        int marks = 0;
        for (QAbstractSeries *series : charts.first()->chart()->series()) {
            if (auto *events = qobject_cast<QScatterSeries *>(series))
                marks += int(events->count());
        }
        QCOMPARE(marks, 1);
    }
};

QTEST_MAIN(TestHistoryWindowLoader)
#include "test_historywindowloader.moc"
