/*
 * Runs one ModemUnit behind a pseudo-terminal. start() prepares the dial plans, log, line and
 * link, then starts the clock. After that, received bytes and the pending timer both go through
 * catchUp(), which brings the unit up to the present, and end in schedulePending(), which arms the
 * timer for the next delayed result. Output leaves through send(), which logs it first.
 */
#include "ModemShell.h"

#include <cstdio>

using std::chrono::milliseconds;

namespace {

void complain(const QString &message)
{
    std::fprintf(stderr, "kestrel-modemsim: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

ModemShell::ModemShell(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    m_pendingTimer.setSingleShot(true);
    connect(&m_pendingTimer, &QTimer::timeout, this, &ModemShell::pendingDue);
    connect(&m_line, &PtyLine::received, this, &ModemShell::lineReceived);
}

// Returns 2 for unusable dial plans and 1 when the log, line or link fails.
std::optional<int> ModemShell::start()
{
    const ParsedPlans parsed = parseDialPlans(m_options.results);
    if (!parsed.error.isEmpty()) {
        complain(QStringLiteral("--results: %1").arg(parsed.error));
        return 2;
    }
    m_unit = ModemUnit(parsed.plans);
    QString error;
    if (!m_options.logPath.isEmpty() && !m_log.open(m_options.logPath, &error)) {
        complain(error);
        return 1;
    }
    // The link needs the slave path, so the line has to be open first.
    if (!m_line.open(&error) || (!m_options.linkPath.isEmpty() &&
                                 !m_link.make(m_options.linkPath, m_line.slavePath(), &error))) {
        complain(error);
        return 1;
    }
    m_quitSignals.watch();

    std::printf("%s\n", m_line.slavePath().toLocal8Bit().constData());
    // Output to a pipe is buffered; without the flush a waiting script would not see the path.
    std::fflush(stdout);
    m_clock.start();
    return std::nullopt;
}

// The unit's clock moves only when someone looks at it; one step covers the time since.
void ModemShell::catchUp()
{
    const milliseconds now(m_clock.elapsed());
    // If the unit stood at 1000 ms and the clock shows 1250, it advances by 250.
    send(m_unit.advance(now - m_advancedTo));
    m_advancedTo = now;
}

void ModemShell::lineReceived(const QByteArray &bytes)
{
    // Results already due go out before the new bytes are handled.
    catchUp();
    for (const ModemUnit::Exchange &exchange : m_unit.receive(bytes)) {
        if (!exchange.received.isEmpty())
            m_log.write(exchange.dropped ? "DROP" : "RX", exchange.received);
        if (!exchange.event.isEmpty())
            m_log.write("EV", exchange.event.toUtf8());
        send(exchange.echo);
        send(exchange.reply);
    }
    schedulePending();
}

void ModemShell::send(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    m_log.write("TX", bytes);
    m_line.write(bytes);
}

void ModemShell::schedulePending()
{
    if (const auto wait = m_unit.pendingIn())
        m_pendingTimer.start(*wait);
    else
        m_pendingTimer.stop();
}

void ModemShell::pendingDue()
{
    catchUp();
    schedulePending();
}
