/*
 * Connects a SimSession to the outside: the terminal, stdin, a timed script, the log and the real
 * clock. Bytes from the line go through the session, and its replies go to m_writer. Events from
 * stdin and from the script both pass through applyEvent(). Before either kind of input reaches
 * the session, catchUp() brings its clock up to date.
 */
#include "SimShell.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using std::chrono::milliseconds;

namespace {

void complain(const QString &message)
{
    std::fprintf(stderr, "kestrel-upssim: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}

quint8 randomByte()
{
    return static_cast<quint8>(QRandomGenerator::global()->bounded(256));
}

// A stdin line longer than this is not an event; it is dropped rather than buffered.
constexpr qsizetype MaxStdinLine = 4096;

} // namespace

SimShell::SimShell(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_session(randomByte),
      m_writer(m_line, [this](const QByteArray &whole) { m_log.write("TX", whole); })
{
    m_timelineTimer.setSingleShot(true);
    connect(&m_timelineTimer, &QTimer::timeout, this, &SimShell::runTimeline);
    connect(&m_line, &PtyLine::received, this, &SimShell::lineReceived);
}

SimShell::~SimShell() = default;

std::optional<int> SimShell::start()
{
    QString error;
    // The script is checked before a log, terminal or link is made, so a bad one leaves nothing
    // behind. It ends with 2, a failure of those three with 1.
    if (!m_options.scriptPath.isEmpty() && !loadScript(&error)) {
        complain(error);
        return 2;
    }
    if (!m_options.logPath.isEmpty() && !m_log.open(m_options.logPath, &error)) {
        complain(error);
        return 1;
    }
    // The link needs slavePath(), which is known only after open().
    if (!m_line.open(&error) || (!m_options.linkPath.isEmpty() &&
                                 !m_link.make(m_options.linkPath, m_line.slavePath(), &error))) {
        complain(error);
        return 1;
    }
    m_quitSignals.watch();

    // Printed once terminal and link are ready, so whoever reads the path can use it at once.
    // Without the flush it would sit in the buffer when stdout is a pipe.
    std::printf("%s\n", m_line.slavePath().toLocal8Bit().constData());
    std::fflush(stdout);

    // Script times count from here.
    m_clock.start();
    watchStdin();
    scheduleTimeline();
    return std::nullopt;
}

bool SimShell::loadScript(QString *error)
{
    QFile file(m_options.scriptPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read script %1: %2")
                     .arg(m_options.scriptPath, file.errorString());
        return false;
    }
    ParsedScript script = parseScript(file.readAll(), m_options.scriptPath);
    if (!script.error.isEmpty()) {
        *error = script.error;
        return false;
    }
    m_timeline = std::move(script.events);
    return true;
}

void SimShell::watchStdin()
{
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0)
        return;
    m_stdinNotifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(m_stdinNotifier.get(), &QSocketNotifier::activated, this, &SimShell::readStdin);
}

void SimShell::readStdin()
{
    char chunk[4096];
    // One read per notification: stdin may be blocking, and a second read could then stall the
    // whole loop.
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        // End of input is not the end of the run: the simulator goes on with its timeline.
        m_stdinNotifier->setEnabled(false);
        return;
    }
    m_stdinPending.append(chunk, static_cast<qsizetype>(got));
    qsizetype newline;
    while ((newline = m_stdinPending.indexOf('\n')) >= 0) {
        const QByteArray line = m_stdinPending.left(newline);
        m_stdinPending.remove(0, newline + 1);
        const ParsedEvent parsed = parseEvent(QString::fromUtf8(line));
        if (parsed.event)
            applyEvent(*parsed.event);
        else if (!parsed.error.isEmpty())
            complain(QStringLiteral("stdin: %1").arg(parsed.error));
    }
    // Only the unfinished tail is measured, as complete lines have been taken out above.
    if (m_stdinPending.size() > MaxStdinLine) {
        complain(QStringLiteral("stdin: line too long, dropped"));
        m_stdinPending.clear();
    }
}

// The unit's clock moves only when someone looks at it; one step covers the time since.
void SimShell::catchUp()
{
    const milliseconds now(m_clock.elapsed());
    // With the clock at 1500 and m_advancedTo at 1200 the step is 300. Both lines use the same
    // now, so no time is lost or counted twice.
    m_session.advance(now - m_advancedTo);
    m_advancedTo = now;
}

void SimShell::lineReceived(const QByteArray &bytes)
{
    catchUp();
    for (const SimSession::Exchange &exchange : m_session.receive(bytes)) {
        m_log.write(exchange.dropped ? "DROP" : "RX", exchange.received);
        if (!exchange.reply.isEmpty())
            m_writer.send(exchange.reply,
                          SimSession::splitReply(exchange.reply, m_session.splitPieces()),
                          m_session.splitGap());
    }
}

void SimShell::applyEvent(const SimEvent &event)
{
    // The time before the event has to pass under the old state, so this comes before apply().
    catchUp();
    m_log.write("EV", event.text.toUtf8());
    const SimSession::Outcome outcome = m_session.apply(event);
    // The event may have changed the pacing, so it is passed on before a burst is queued.
    m_writer.setPaced(m_session.paced());
    if (!outcome.burst.isEmpty())
        m_writer.send(outcome.burst, {outcome.burst}, milliseconds(0));
    if (outcome.quit)
        QCoreApplication::exit(0);
}

void SimShell::runTimeline()
{
    const milliseconds now(m_clock.elapsed());
    // Stops at the first event still to come, so the list has to be in time order.
    while (m_nextEvent < m_timeline.size() && m_timeline[m_nextEvent].at <= now)
        applyEvent(m_timeline[m_nextEvent++].event);
    scheduleTimeline();
}

void SimShell::scheduleTimeline()
{
    if (m_nextEvent >= m_timeline.size())
        return;
    const milliseconds wait = m_timeline[m_nextEvent].at - milliseconds(m_clock.elapsed());
    // An overdue event gets a wait of 0 and still goes through the timer. That way start() returns
    // before the first event runs, and a quit finds a running loop to end.
    m_timelineTimer.start(std::max(wait, milliseconds(0)));
}
