// Arbitrary bytes from the UPS line, in arbitrary pieces, between poll ticks:
// nothing may crash, hang or grow without bound, and the window state stays sane.
#include "support/FuzzCheck.h"

#include "common/Module1.h"
#include "mainmodel/MainState.h"
#include "mainmodel/ReadingView.h"
#include "platform/SerialLine.h"
#include "upslink/NumberText.h"
#include "upslink/ReplyDecoder.h"
#include "upslink/SerialCommandSink.h"
#include "upslink/UpsLink.h"
#include "upslink/UpsProtocol.h"

#include "mainmodel/MainControlNames.h"
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace C = MainControl;

namespace {

// A serial line with no device behind it: it takes settings and output without sending anything,
// and a bit mask given at construction decides which ports will open.
class CountingLine final : public SerialLine
{
public:
    explicit CountingLine(uint32_t openable) : m_openable(openable) {}
    bool setCommPort(int port) override
    {
        // The port number can change only while the line is closed; a refused call leaves the
        // earlier number in place.
        if (m_open || port < 1)
            return false;
        m_port = port;
        return true;
    }
    int CommPort() const override { return m_port; }
    bool setSettings(const QString &) override { return true; }
    void setInBufferCount(int) override {}
    bool setPortOpen(bool open) override
    {
        // Bit (port & 15) of the mask decides: with mask 0x8 port 3 opens and port 1 does not, and
        // port 19 shares port 3's bit. Closing always succeeds, since m_open then equals the false
        // asked for.
        m_open = open && ((m_openable >> (m_port & 15)) & 1u);
        return m_open == open;
    }
    bool PortOpen() const override { return m_open; }
    bool Output(const QByteArray &bytes) override
    {
        // Whatever the link writes must be a whole command: at least one byte, with a carriage
        // return last.
        if (bytes.isEmpty() || !bytes.endsWith('\r'))
            std::abort();
        ++writes;
        return true;
    }
    int writes = 0;

private:
    uint32_t m_openable;
    int m_port = 1;
    bool m_open = false;
};

// Called after each step that may change the buffer or the needles, so an abort points at the
// bytes just fed.
void check(const UpsLink &link, const MainState &state)
{
    if (link.rxBuffer().size() > UpsLink::MaxRxBuffer)
        std::abort();
    struct Range
    {
        int low, high;
    };
    // Load has no lower clamp: a negative load moves its needle below zero.
    constexpr Range ranges[6] = {{200, 250}, {200, 250}, {-999, 125}, {0, 100}, {30, 80}, {0, 75}};
    for (int i = 0; i < 6; ++i) {
        const int v = state.needles.value(i);
        // Both bounds are inclusive: needle 3 passes at 100 and aborts at 101.
        if (v < ranges[i].low || v > ranges[i].high)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const uint32_t seed = fuzzSeed(input);
    FuzzSteps steps(seed);

    // The module's state outlives a run, so it is reset to keep one input from affecting the next.
    module1() = Module1{};
    // Gives 0 to 5; CountingLine refuses 0.
    module1().Settings[SettingsRecord::UpsPort] = int16_t(steps.next() % 6);
    MainState state;
    state.needles.recordRestingGeometry();
    CountingLine line(seed);
    SerialCommandSink commands(line);
    UpsLink link(line, commands);
    ReadingView view(state);
    QObject::connect(&link, &UpsLink::replyDecoded, &view, &ReadingView::show);
    QObject::connect(&link, &UpsLink::replyDecoded, [](const UpsReading &reading) {
        for (const auto &value : reading.values) {
            if (value && !std::isfinite(*value))
                std::abort();
        }
    });
    // The result is not looked at: the bytes below are fed whether or not the port opened.
    link.openUpsPort();

    // All at once, as one receive event.
    link.receive(SerialLine::comEvReceive, input);
    check(link, state);
    link.pollTick();

    // Then in pieces, with the occasional poll and the occasional other event kind.
    for (qsizetype at = 0; at < input.size();) {
        const uint32_t r = steps.next();
        // From 1 to 64, so the loop always advances; mid() cuts the last piece at the input's end.
        // The event kind and the poll use other bits of r.
        const qsizetype piece = 1 + qsizetype(r % 64);
        link.receive((r >> 8) % 16 == 0 ? 1 : SerialLine::comEvReceive, input.mid(at, piece));
        at += piece;
        if ((r >> 12) % 8 == 0)
            link.pollTick();
        check(link, state);
    }

    // The decoders straight, on whatever the input holds.
    const QString text = QString::fromLatin1(input);
    // These readings bypass the link's signal, so only the needle ranges are checked for them, by
    // the last check().
    view.show(ReplyDecoder::readStatus(text));
    if (const auto fields = UpsProtocol::informationFields(text))
        view.show(ReplyDecoder::readInformation(*fields));
    NumberText::readSingle(text);
    NumberText::readInt16(text);
    check(link, state);
    return 0;
}
