// What the readings' history costs: recording a reply, opening the History window on a
// month and a year of minute rows, and the size of a year's file. The files are made in
// a temporary folder with a clock set by hand.
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "platform/Clock.h"
#include "ui/frmHistory.h"

#include <QApplication>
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
        return p;
    }();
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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
