// Arbitrary bytes from the modem during a dial, in arbitrary pieces, with the dial's waits
// running out in between: nothing may crash, the status line stays bounded, the dialer sends
// only its dial command and the hang-up, never more than its attempts, and the dial always ends.
#include "FakeWaitTimer.h"
#include "support/FakeSerialLine.h"
#include "support/FuzzCheck.h"

#include "common/Module1.h"
#include "common/PowerState.h"
#include "dialer/Dialer.h"
#include "platform/SerialLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// A plain number, one that spells a result word, and one whose echo holds the others' words.
const char *const Numbers[] = {"6601234", "OK", "9,,BUSY"};

const QByteArray HangUp = "ATH\r";

void check(qsizetype longestStatus, const FakeSerialLine &line, const QByteArray &command)
{
    if (longestStatus > Dialer::MaxReplyBytes)
        std::abort();
    qsizetype dials = 0;
    for (const QByteArray &w : line.writes) {
        if (w == command)
            ++dials;
        else if (w != HangUp)
            std::abort();
    }
    if (dials > Dialer::MaxAttempts)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    FuzzSteps steps(fuzzSeed(input));

    module1() = Module1{};
    module1().Settings.PhoneNumber = QString::fromLatin1(Numbers[steps.next() % 3]);
    module1().Settings[SettingsRecord::ModemPort] = 3;
    const QByteArray command = Dialer::dialCommand(module1().Settings.PhoneNumber);

    PowerState power;
    FakeSerialLine line = FakeSerialLine::closedModemLine();
    FakeWaitTimer wait;
    Dialer dialer(power, line, &wait);
    qsizetype longest = 0;
    QObject::connect(&dialer, &Dialer::modemReplyShown, &dialer, [&longest](const QString &words) {
        longest = std::max(longest, words.size());
    });
    dialer.Dial();
    if (!dialer.dialling() || line.writes != QByteArrayList{command})
        std::abort();

    for (qsizetype at = 0; at < input.size();) {
        const uint32_t r = steps.next();
        const qsizetype piece = 1 + qsizetype(r % 64);
        dialer.receive((r >> 8) % 16 == 0 ? 1 : SerialLine::comEvReceive, input.mid(at, piece));
        at += piece;
        if ((r >> 12) % 8 == 0)
            wait.fire();
        // Now and then a new dial asked for over the running one, which must change nothing.
        if ((r >> 16) % 64 == 0 && dialer.dialling())
            dialer.Dial();
        check(longest, line, command);
        if (!dialer.dialling()) {
            if (wait.isActive())
                std::abort();
            break;
        }
    }

    if ((steps.next() & 3) == 0) {
        // A dial that ended without an answer leaves the port open, and the abort leaves it so.
        const bool wasDialling = dialer.dialling();
        dialer.abortDial();
        if (dialer.dialling() || (wasDialling && line.open) || wait.isActive())
            std::abort();
        return 0;
    }
    // Three waits an attempt at most: the answer, the ringing, the pause after the hang-up.
    for (int i = 0; i < 3 * Dialer::MaxAttempts && dialer.dialling(); ++i) {
        if (!wait.fire())
            std::abort();
        check(longest, line, command);
    }
    if (dialer.dialling())
        std::abort();
    return 0;
}
