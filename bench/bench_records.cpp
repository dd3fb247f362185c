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
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
    QFile log(folder + QStringLiteral("/System.log"));
    QFile rec(folder + QStringLiteral("/DateRec.rec"));
    if (!log.open(QIODevice::WriteOnly) || !rec.open(QIODevice::WriteOnly))
        qFatal("cannot write benchmark files");
    QByteArray logChunk;
    QByteArray recChunk;
    const QDate first(1990, 1, 1);
    QByteArray date;
    for (int64_t i = 0; i < records; ++i) {
        if (i % 30 == 0)
            date = first.addDays(i / 30).toString(Qt::ISODate).toLatin1();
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

// The log window also opens on ten million records, about 450 MB.
void logSizes(benchmark::internal::Benchmark *b)
{
    sizes(b);
    b->Arg(10'000'000);
}

void BM_LogIndex(benchmark::State &state)
{
    const QString path = folderFor(state.range(0)) + QStringLiteral("/System.log");
    for (auto _ : state) {
        LogLines lines;
        lines.load(path);
        benchmark::DoNotOptimize(lines.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LogIndex)->Apply(logSizes);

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
BENCHMARK(BM_LogWindowOpen)->Apply(logSizes);

// Jumping through an open viewer: each jump decodes and paints only the rows in sight.
void BM_LogWindowScroll(benchmark::State &state)
{
    setProgramFolder(folderFor(state.range(0)));
    auto window = std::make_unique<frmLog>();
    window->show();
    QScrollBar *bar = window->findChild<QListView *>(QStringLiteral("List1"))->verticalScrollBar();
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
    const QString path = folderFor(state.range(0)) + QStringLiteral("/DateRec.rec");
    for (auto _ : state) {
        DayRecords records;
        records.load(path);
        benchmark::DoNotOptimize(records.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CalendarLoad)->Apply(sizes);

// Steps between the first and the last day of a generated file, forward to the last and
// back again, so every step lands on a day with its 30 records: the calendar opens on
// today, long after the file's last day.
class DaySteps
{
public:
    explicit DaySteps(int64_t records) : m_days(std::max<int64_t>(records / 30, 2)) {}
    static QString firstDay() { return QStringLiteral("1990-01-01"); }
    // Whether the next step goes forward.
    bool step()
    {
        if (m_forward ? m_day + 1 == m_days : m_day == 0)
            m_forward = !m_forward;
        m_day += m_forward ? 1 : -1;
        return m_forward;
    }

private:
    int64_t m_days;
    int64_t m_day = 0;
    bool m_forward = true;
};

// One Next or Prev click as the window handles it: new date, ClearDay, ShowDay, redraw.
void BM_CalendarStepDay(benchmark::State &state)
{
    setProgramFolder(folderFor(state.range(0)));
    auto window = std::make_unique<frmDateRc>();
    window->show();
    auto *next = window->findChild<QPushButton *>(QStringLiteral("cmdNext"));
    auto *prev = window->findChild<QPushButton *>(QStringLiteral("cmdPrev"));
    // From the file's first day: the date shown is what the buttons step from.
    window->findChild<QLabel *>(QStringLiteral("lblDate"))->setText(DaySteps::firstDay());
    DaySteps steps(state.range(0));
    for (auto _ : state)
        (steps.step() ? next : prev)->click();
    // The day the steps ended on shows its records, as every day stepped to did.
    qsizetype markers = 0;
    for (const QWidget *child :
         window->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^shpDate"))))
        markers += child->isVisible();
    state.counters["markers_last_day"] = double(markers);
}
BENCHMARK(BM_CalendarStepDay)->Apply(sizes);

// The same step without widgets: the day looked up in the index by date.
void BM_DayGridStep(benchmark::State &state)
{
    DayRecords records;
    records.load(folderFor(state.range(0)) + QStringLiteral("/DateRec.rec"));
    QString date = DaySteps::firstDay();
    DaySteps steps(state.range(0));
    DayGrid grid;
    int64_t shown = 0;
    for (auto _ : state) {
        date = steps.step() ? nextDate(date) : previousDate(date);
        grid.ClearDay();
        grid.ShowDay(records, date);
        for (int cell = 0; cell < DayGrid::CellCount; ++cell)
            shown += grid.count(cell);
    }
    state.counters["records_a_day"] =
        benchmark::Counter(double(shown), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DayGridStep)->Apply(sizes);

// The limits the loads are read against: what it costs to bring a file's bytes in and
// look at each of them once. The scanner counts carriage returns sixteen bytes a step,
// summing the matches per byte lane, which runs at the speed of memory.
qsizetype countCarriageReturns(const char *p, qsizetype size)
{
    qsizetype count = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    while (i + 16 <= size) {
        // A lane holds at most 255 matches.
        const qsizetype stop = std::min(size - (size - i) % 16, i + 255 * 16);
        __m128i lanes = _mm_setzero_si128();
        for (; i < stop; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, cr));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
#endif
    for (; i < size; ++i)
        count += p[i] == '\r';
    return count;
}

// read() in the calendar's pieces of 256 KiB.
void BM_LimitReadScan(benchmark::State &state, const char *name)
{
    const QByteArray path =
        QFile::encodeName(folderFor(state.range(0)) + u'/' + QLatin1String(name));
    std::vector<char> buffer(256 * 1024);
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        qsizetype lines = 0;
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
            lines += countCarriageReturns(buffer.data(), n);
        ::close(fd);
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK_CAPTURE(BM_LimitReadScan, calendar, "DateRec.rec")->Apply(sizes);
BENCHMARK_CAPTURE(BM_LimitReadScan, log, "System.log")->Apply(logSizes);

// A read-only mapping of the whole file, its pages faulted in as they are read.
void BM_LimitMappedScan(benchmark::State &state, const char *name)
{
    const QByteArray path =
        QFile::encodeName(folderFor(state.range(0)) + u'/' + QLatin1String(name));
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        struct stat st
        {
        };
        ::fstat(fd, &st);
        void *map = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        benchmark::DoNotOptimize(countCarriageReturns(static_cast<const char *>(map), st.st_size));
        ::munmap(map, size_t(st.st_size));
    }
}
BENCHMARK_CAPTURE(BM_LimitMappedScan, calendar, "DateRec.rec")->Apply(sizes);
BENCHMARK_CAPTURE(BM_LimitMappedScan, log, "System.log")->Apply(logSizes);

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
