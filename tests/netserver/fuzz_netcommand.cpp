// Arbitrary request lines from a client, in one session: nothing may crash or hang, every
// answer is whole lines, and only a primary user's requests ask for actions.
#include "netserver/NetCommandHandler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Splits the fuzzer's bytes at newlines and passes each line, in order, to a NetCommandHandler,
// checking every outcome and aborting on a breach. The two handlers built here differ only in the
// snapshot's linkUp and are kept for the whole run. The session state is new for each input, so a
// user name set by one line counts for the later lines of that input only.
NetCommandHandler makeHandler(bool linkUp)
{
    NetworkServerConfig config;
    config.users.insert(QStringLiteral("mon"),
                        {NetworkServerConfig::Role::Secondary, QStringLiteral("pw"), {}});
    config.users.insert(QStringLiteral("admin"),
                        {NetworkServerConfig::Role::Primary, QStringLiteral("s\"e\\cret"), {}});
    NetCommandHandler handler(config);
    UpsSnapshot s;
    s.linkUp = linkUp;
    s.values[UpsReading::InputVoltage] = 220.0F;
    s.information.model = QStringLiteral("a \"b\" \\c");
    s.countdownSeconds = 12;
    handler.setSnapshot(s);
    return handler;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static NetCommandHandler up = makeHandler(true);
    static NetCommandHandler stale = makeHandler(false);
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    // An odd first byte picks the handler whose link is down: 'A' (65) gives stale, 'B' (66) gives
    // up. The byte is not consumed, it also begins the first line.
    NetCommandHandler &handler = size > 0 && data[0] % 2 ? stale : up;

    NetSessionState session;
    session.peerAddress = QStringLiteral("127.0.0.1");
    qsizetype start = 0;
    // With <=, empty input still gives one empty line, and "A\n" gives "A" and then an empty line
    // at start 2.
    while (start <= input.size()) {
        qsizetype end = input.indexOf('\n', start);
        if (end < 0)
            end = input.size();
        const QByteArrayView line = input.sliced(start, end - start);
        const auto out = handler.handle(session, line, {{session.peerAddress, {}, {}, {}, 0}});
        if (!out.reply.isEmpty() && !out.reply.endsWith('\n'))
            std::abort();
        const bool privileged = out.action == NetCommandHandler::Action::ForcedShutdown ||
                                out.action == NetCommandHandler::Action::InstantCommand;
        if (privileged && session.username != QStringLiteral("admin"))
            std::abort();
        if (out.action == NetCommandHandler::Action::StartTls) // not configured
            std::abort();
        start = end + 1;
    }
    return 0;
}
