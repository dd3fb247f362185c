// What the readings' history costs: recording a reply, opening the History window on a
// month and a year of minute rows, and the size of a year's file. The files are made in
// a temporary folder with a clock set by hand.
#include "history/HistoryDatabase.h"
#include "history/HistoryHourSummary.h"
#include "history/HistoryRecorder.h"
#include "history/SqliteDb.h"
#include "platform/Clock.h"
#include "ui/frmHistory.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

class ManualClock final : public Clock
{
public:
    QDateTime now() const override { return m_now; }
    QDateTime m_now = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
};

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

HistoryValues readingAt(qint64 s)
{
    return {220.0 + double(s % 7),    219.5, double(40 + s % 11), 96, 50.0 - double(s % 3) / 10,
            25.0 + double(s % 5) / 10};
}

// A year of minute rows (one reply a minute stands for the 30 of a real minute: the
// minute table's size is the same) and the last 48 hours of replies every 2 s.
const QString &yearFile(ManualClock &clock)
{
    static const QString path = [&clock] {
        const QString p = scratch().filePath(QStringLiteral("year.db"));
        const QDateTime start = clock.m_now;
        HistoryRecorder recorder(p, HistoryConfig{}, clock);
        const qint64 year = 365 * 86400;
        for (qint64 s = 0; s < year - 2 * 86400; s += 60) {
            clock.m_now = start.addSecs(s);
            recorder.record(readingAt(s), 0);
        }
        for (qint64 s = year - 2 * 86400; s < year; s += 2) {
            clock.m_now = start.addSecs(s);
            recorder.record(readingAt(s), 0);
        }
        // As the recorder left it, before any window has read it.
        QFile::copy(p, scratch().filePath(QStringLiteral("year-as-recorded.db")));
        return p;
    }();
    return path;
}

const QString &recordedYearFile(ManualClock &clock)
{
    yearFile(clock);
    static const QString path = scratch().filePath(QStringLiteral("year-as-recorded.db"));
    return path;
}

void BM_RecordOneReply(benchmark::State &state)
{
    ManualClock clock;
    HistoryRecorder recorder(scratch().filePath(QStringLiteral("record.db")), HistoryConfig{},
                             clock);
    qint64 s = 0;
    for (auto _ : state) {
        clock.m_now = clock.m_now.addSecs(2);
        recorder.record(readingAt(s++), 0);
    }
    // A reply comes every 2 s: the share of one core is the time per reply / 2 s.
}
BENCHMARK(BM_RecordOneReply)->Unit(benchmark::kMicrosecond);

void BM_OpenHistoryWindow(benchmark::State &state)
{
    ManualClock clock;
    const QString &db = yearFile(clock);
    clock.m_now = QDateTime(QDate(2024, 12, 31), QTime(0, 0), Qt::UTC);
    const auto range = HistoryRange(state.range(0));
    for (auto _ : state) {
        frmHistory window(db, scratch().filePath(QStringLiteral("System.log")), clock);
        window.setRange(range);
        window.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.points().size());
    }
    state.SetLabel(range == HistoryRange::Month ? "month" : "year");
    state.counters["file_MB"] = double(QFileInfo(db).size()) / 1e6;
}
BENCHMARK(BM_OpenHistoryWindow)
    ->Arg(int(HistoryRange::Month))
    ->Arg(int(HistoryRange::Year))
    ->Unit(benchmark::kMillisecond);

// The first open of each long span on a year's file as the recorder leaves it, on a copy of its
// own each time: the repeated opens above find what the first one may have left in the file.
void BM_FirstOpenOfRecordedFile(benchmark::State &state)
{
    ManualClock clock;
    const QString &db = recordedYearFile(clock);
    clock.m_now = QDateTime(QDate(2024, 12, 31), QTime(0, 0), Qt::UTC);
    const auto range = HistoryRange(state.range(0));
    const QString copy = scratch().filePath(QStringLiteral("first-open.db"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(copy);
        if (!QFile::copy(db, copy)) {
            state.SkipWithError("cannot copy the year's file");
            return;
        }
        state.ResumeTiming();
        frmHistory window(copy, scratch().filePath(QStringLiteral("System.log")), clock);
        window.setRange(range);
        window.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.points().size());
    }
    const char *const names[] = {"hour", "day", "week", "month", "year"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_FirstOpenOfRecordedFile)
    ->Arg(int(HistoryRange::Week))
    ->Arg(int(HistoryRange::Month))
    ->Arg(int(HistoryRange::Year))
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The first open of a year on a file without the hour summary (written by a version that
// had none): the summary of the whole year is made then, once.
void BM_OpenHistoryWindowFirstYear(benchmark::State &state)
{
    ManualClock clock;
    const QString &db = yearFile(clock);
    clock.m_now = QDateTime(QDate(2024, 12, 31), QTime(0, 0), Qt::UTC);
    for (auto _ : state) {
        state.PauseTiming();
        {
            SqliteDb drop;
            QString error;
            if (HistoryDatabase::open(drop, db, &error))
                drop.exec(
                    QStringLiteral("DROP TABLE IF EXISTS %1").arg(HistoryHourSummary::table()));
        }
        state.ResumeTiming();
        frmHistory window(db, scratch().filePath(QStringLiteral("System.log")), clock);
        window.setRange(HistoryRange::Year);
        window.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(window.points().size());
    }
}
BENCHMARK(BM_OpenHistoryWindowFirstYear)->Iterations(3)->Unit(benchmark::kMillisecond);

// A reply that carries a slice of a large purge: 4 million raw rows past their time (RawHours
// lowered after months of replies). Each iteration is one reply and one slice; the whole file
// holds 400 slices' worth, more than the iterations take.
void BM_ReplyDuringALargePurge(benchmark::State &state)
{
    ManualClock clock;
    const QString path = scratch().filePath(QStringLiteral("purge.db"));
    {
        SqliteDb db;
        QString error;
        if (!HistoryDatabase::open(db, path, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        db.exec(QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n "
                               "WHERE x < 3999999) INSERT INTO raw SELECT %1 + 2 * x, 2200, "
                               "2195, 45, 960, 500, 255, 0 FROM n")
                    .arg(clock.m_now.toSecsSinceEpoch() - 200 * 86400));
    }
    HistoryRecorder recorder(path, HistoryConfig{}, clock);
    recorder.record(readingAt(0), 0); // the first write starts the purge
    qint64 s = 1;
    for (auto _ : state) {
        clock.m_now = clock.m_now.addSecs(2);
        recorder.record(readingAt(s++), 0);
    }
    state.counters["still_purging"] = recorder.purging() ? 1 : 0;
}
BENCHMARK(BM_ReplyDuringALargePurge)->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
