// Decoding one status reply as it arrives, with every update of the window state
// it causes (value texts, needles, overload line, link indicator); no painting.
#include "mainmodel/MainState.h"
#include "mainmodel/ReadingView.h"
#include "platform/SerialLine.h"
#include "upslink/SerialCommandSink.h"
#include "upslink/UpsLink.h"

#include <benchmark/benchmark.h>

namespace {

class NullLine final : public SerialLine
{
public:
    bool setCommPort(int) override { return false; }
    int CommPort() const override { return 1; }
    bool setSettings(const QString &) override { return true; }
    void setInBufferCount(int) override {}
    bool setPortOpen(bool) override { return true; }
    bool PortOpen() const override { return true; }
    bool Output(const QByteArray &) override { return true; }
};

void BM_DecodeStatusReply(benchmark::State &run)
{
    MainState state;
    state.needles.recordRestingGeometry();
    NullLine line;
    SerialCommandSink commands(line);
    UpsLink link(line, commands);
    ReadingView view(state);
    QObject::connect(&link, &UpsLink::replyDecoded, &view, &ReadingView::show);
    // Two replies that differ in every value, so every text really changes.
    const QByteArray replies[2] = {
        "(220.0 000.0 219.5 045 50.0 2.25 25.0 00000000\r",
        "(231.5 000.0 228.0 102 49.9 2.00 31.5 00000000\r",
    };
    int which = 0;
    for (auto _ : run) {
        link.receive(SerialLine::comEvReceive, replies[which]);
        which ^= 1;
    }
    if (!link.rxBuffer().isEmpty())
        run.SkipWithError("reply was not decoded");
    run.SetItemsProcessed(run.iterations());
}
BENCHMARK(BM_DecodeStatusReply);

} // namespace

BENCHMARK_MAIN();
