// How opening the log and the calendar, and stepping a day, grow with the number
// of records. Files are generated in a temporary folder, never in the source tree.
#include "common/ProgramFolder.h"
#include "records/CalendarDates.h"
#include "records/DayRecords.h"
#include "records/LogLines.h"
#include "ui/DayGrid.h"
#include "ui/frmDateRc.h"
#include "ui/frmLog.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A program folder per size, holding a log of about 45 bytes a record and a
// record file with about 30 events a day.
QString folderFor(int64_t records)
{
    static std::map<int64_t, QString> made;
    auto it = made.find(records);
    if (it != made.end())
        return it->second;

    const QString folder = scratch().filePath(QString::number(records));
    QDir().mkpath(folder);
    static const char *const messages[] = {"It's time shutdown ups", "Program start", "AC fail",
                                           "It's time startup ups", "System shutdown"};
    QFile log(folder + "/System.log");
    QFile rec(folder + "/DateRec.rec");
    if (!log.open(QIODevice::WriteOnly) || !rec.open(QIODevice::WriteOnly))
        qFatal("cannot write benchmark files");
    QByteArray logChunk;
    QByteArray recChunk;
    const QDate first(1990, 1, 1);
    for (int64_t i = 0; i < records; ++i) {
        const QByteArray date = first.addDays(i / 30).toString(Qt::ISODate).toLatin1();
        const int hour = int(i % 24);
        logChunk += "\"\n" + date + ' ' + QByteArray::number(hour) + ":05:07 " + messages[i % 5] +
                    (i % 2 ? "......." : "") + "\"\r\n";
        recChunk += "\"\n" + date + ' ' + char('0' + hour / 10) + char('0' + hour % 10) + ' ' +
                    char('0' + i % 3) + "\"\r\n";
        if (logChunk.size() > (1 << 20)) {
            log.write(logChunk);
            rec.write(recChunk);
            logChunk.clear();
            recChunk.clear();
        }
    }
    log.write(logChunk);
    rec.write(recChunk);
    made[records] = folder;
    return folder;
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
}

void BM_LogIndex(benchmark::State &state)
{
    const QString path = folderFor(state.range(0)) + "/System.log";
    for (auto _ : state) {
        LogLines lines;
        lines.load(path);
        benchmark::DoNotOptimize(lines.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LogIndex)->Apply(sizes);

// Opening the viewer: the index, the view and the first paint of visible rows.
void BM_LogWindowOpen(benchmark::State &state)
{
    setProgramFolder(folderFor(state.range(0)));
    for (auto _ : state) {
        auto *window = new frmLog;
        window->show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window->grab());
        delete window;
    }
}
BENCHMARK(BM_LogWindowOpen)->Apply(sizes);

// Jumping through an open viewer: each jump decodes and paints only the rows in sight.
void BM_LogWindowScroll(benchmark::State &state)
{
    setProgramFolder(folderFor(state.range(0)));
    auto window = std::make_unique<frmLog>();
    window->show();
    QScrollBar *bar = window->findChild<QListView *>("List1")->verticalScrollBar();
    // The list lays its rows out in batches after the first paint: jump over all of them.
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 500)
        QCoreApplication::processEvents();
    state.counters["scroll_max"] = bar->maximum();
    int step = 0;
    for (auto _ : state) {
        // A large odd stride visits rows all over the file.
        bar->setValue(int((int64_t(step++) * 7'919'993) % (bar->maximum() + 1)));
        benchmark::DoNotOptimize(window->grab());
    }
}
BENCHMARK(BM_LogWindowScroll)->Apply(sizes);

void BM_CalendarLoad(benchmark::State &state)
{
    const QString path = folderFor(state.range(0)) + "/DateRec.rec";
    for (auto _ : state) {
        DayRecords records;
        records.load(path);
        benchmark::DoNotOptimize(records.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CalendarLoad)->Apply(sizes);

// One Next click as the window handles it: new date, ClearDay, ShowDay, redraw.
void BM_CalendarStepDay(benchmark::State &state)
{
    setProgramFolder(folderFor(state.range(0)));
    auto window = std::make_unique<frmDateRc>();
    window->show();
    auto *next = window->findChild<QPushButton *>("cmdNext");
    for (auto _ : state)
        next->click();
}
BENCHMARK(BM_CalendarStepDay)->Apply(sizes);

// The same step without widgets: the day looked up in the index by date.
void BM_DayGridStep(benchmark::State &state)
{
    DayRecords records;
    records.load(folderFor(state.range(0)) + "/DateRec.rec");
    QString date = QStringLiteral("1990-01-01");
    DayGrid grid;
    for (auto _ : state) {
        date = nextDate(date);
        grid.ClearDay();
        grid.ShowDay(records, date);
        benchmark::DoNotOptimize(grid.count(0));
    }
}
BENCHMARK(BM_DayGridStep)->Apply(sizes);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
