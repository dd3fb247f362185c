/*
 * Carries a countdown over a restart. The constructor reads the file into m_found, and the first
 * PowerState update decides whether that record is dropped or goes to resumeFrom(), which passes
 * its figures to the countdown. From then on the countdown's timeLeftShown signal drives write(),
 * and m_writtenDeadline, the moment at which the last record has the battery end, tells whether
 * the file still holds good. While m_held is set the file stands for the outage under way; mains
 * back clears both.
 */
#include "power/OutageRecord.h"

#include "common/DateTimeText.h"
#include "common/PowerState.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/RegularFile.h"
#include "platform/SleepClock.h"
#include "power/Countdown.h"
#include "records/EventLog.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cstdlib>

using std::chrono::milliseconds;

namespace {

// Far more than a record takes; a bigger file is no record of ours.
constexpr qint64 kMaxBytes = 1024;

std::optional<qint64> number(const QByteArray &text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < 0)
        return std::nullopt;
    return n;
}

} // namespace

// The stopped line is left out when there is no end time; parse() then leaves `stopped` unset, the
// mark of a run still going or killed.
QByteArray OutageRecord::Saved::bytes() const
{
    QByteArray out = "boot=" + boot + "\nstarted=" + started.toString(Qt::ISODate).toLatin1() +
                     "\ncounted=" + QByteArray::number(counted) +
                     "\nleft=" + QByteArray::number(left) +
                     "\nat=" + QByteArray::number(qint64(at.count())) + '\n';
    if (stopped)
        out += "stopped=" + QByteArray::number(qint64(stopped->count())) + '\n';
    return out;
}

// The order of the lines does not matter, an unknown key is passed over and a repeated one takes
// its last value, but a line without a key or a missing field other than stopped refuses the whole
// record.
std::optional<OutageRecord::Saved> OutageRecord::Saved::parse(const QByteArray &bytes)
{
    Saved s;
    std::optional<qint64> counted, left, at;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            return std::nullopt;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (key == "boot") {
            s.boot = value;
        } else if (key == "started") {
            s.started = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODate);
        } else if (key == "counted") {
            counted = number(value);
        } else if (key == "left") {
            left = number(value);
        } else if (key == "at") {
            at = number(value);
        } else if (key == "stopped") {
            // A bad end time refuses the record; dropped quietly, it would make an ended run look
            // like one killed without its end.
            const std::optional<qint64> stopped = number(value);
            if (!stopped)
                return std::nullopt;
            s.stopped = milliseconds(*stopped);
        }
    }
    // The presence tests stand first, so the values are there when they are compared; the upper
    // bound keeps the casts below from cutting a number short.
    if (s.boot.isEmpty() || !s.started.isValid() || !counted || !left || !at ||
        *counted > INT32_MAX || *left > INT32_MAX)
        return std::nullopt;
    s.counted = int32_t(*counted);
    s.left = int32_t(*left);
    s.at = milliseconds(*at);
    return s;
}

OutageRecord::OutageRecord(QString path, Countdown &countdown, const PowerState &power,
                           const SleepClock &clock, QByteArray bootId, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_countdown(countdown), m_clock(clock),
      m_bootId(std::move(bootId))
{
    QByteArray bytes;
    // One byte past the limit, so that a file too big shows by its size and is not parsed as a
    // cut-off record.
    const RegularFile::Status status = RegularFile::read(m_path, &bytes, kMaxBytes + 1);
    m_fileFound = status == RegularFile::Status::Ok;
    if (m_fileFound && bytes.size() <= kMaxBytes)
        m_found = Saved::parse(bytes);
    connect(&power, &PowerState::updated, this, &OutageRecord::powerUpdated);
    connect(&countdown, &Countdown::timeLeftShown, this, &OutageRecord::timeLeftShown);
}

void OutageRecord::powerUpdated(const PowerFlags &flags)
{
    // Noted before the flag is set: a later failure in this run is a new outage and must not pick
    // up the old record.
    const bool first = !m_decided;
    m_decided = true;
    if (!flags.mainsFailed) {
        m_found.reset();
        if (m_held || m_fileFound)
            clear();
        return;
    }
    if (!first || !m_fileFound)
        return;
    // Whatever it was, the first tick's record replaces it.
    m_fileFound = false;
    if (!m_found) {
        WriteLog(QStringLiteral("The outage record %1 cannot be read: the count starts from the "
                                "full battery time")
                     .arg(m_path),
                 Priority::Warning);
        return;
    }
    const Saved saved = *std::exchange(m_found, std::nullopt);
    const milliseconds now = m_clock.sinceBoot();
    const QString started = formatDateTime(saved.started);
    // Time since boot runs forward, so a moment later than now cannot belong to this boot even if
    // the ids match. The test also keeps the differences taken below from going negative.
    if (saved.boot != m_bootId || saved.at > now || (saved.stopped && *saved.stopped > now)) {
        WriteLog(QStringLiteral("The outage record of %1 is from an earlier boot: the count "
                                "starts from the full battery time")
                     .arg(started));
        return;
    }
    if (saved.stopped) {
        const auto down = std::chrono::duration_cast<std::chrono::seconds>(now - *saved.stopped);
        if (down.count() >= Countdown::times().full) {
            WriteLog(QStringLiteral("The outage record of %1 ended %2 s before this start, longer "
                                    "than the battery lasts: the count starts from the full "
                                    "battery time")
                         .arg(started)
                         .arg(down.count()));
            return;
        }
    }
    resumeFrom(saved);
}

void OutageRecord::resumeFrom(const Saved &saved)
{
    // The battery ran on while nobody counted.
    const qint64 since =
        std::chrono::duration_cast<std::chrono::seconds>(m_clock.sinceBoot() - saved.at).count();
    // Saved with 300 s left and 100 s counted, then 40 s without a count: 260 s left, 140 s
    // counted. A gap longer than the time left gives 0.
    const int32_t left = int32_t(std::max<qint64>(0, saved.left - since));
    const int32_t counted = int32_t(std::min<qint64>(INT32_MAX, saved.counted + since));
    // Before write(), which asks the countdown for the seconds counted.
    m_countdown.resume(left, counted);
    m_started = saved.started;
    m_held = true;
    write(left);
    WriteLog(QStringLiteral("The outage that began at %1 goes on: %2 s of battery time left")
                 .arg(formatDateTime(saved.started))
                 .arg(left),
             Priority::Notice);
}

void OutageRecord::timeLeftShown(int seconds)
{
    if (!m_countdown.running())
        return;
    // While the count loses a second a second this sum stands still: 300 s left at 1000 s and 290
    // s left at 1010 s both give 1300 s, and nothing is written. A low battery that cuts the time
    // to 120 s at 1010 s gives 1130 s, and the record is written.
    const milliseconds deadline = m_clock.sinceBoot() + std::chrono::seconds(seconds);
    if (m_held && std::abs((deadline - m_writtenDeadline).count()) < Slack.count())
        return;
    // A count that begins with seconds already spent is dated back by them: 20 s counted puts the
    // start 20 s ago.
    if (!m_held)
        m_started = wallClock().now().addSecs(-m_countdown.secondsCounted());
    m_held = true;
    write(seconds);
}

void OutageRecord::runEnded()
{
    if (m_held)
        write(m_countdown.countdownSeconds(), m_clock.sinceBoot());
}

void OutageRecord::write(int32_t left, std::optional<milliseconds> stopped)
{
    const milliseconds now = m_clock.sinceBoot();
    // Set before the write is tried, so after a failure the next try comes when the deadline
    // moves, not at the next tick.
    m_writtenDeadline = now + std::chrono::seconds(left);
    const Saved saved{m_bootId, m_started, m_countdown.secondsCounted(), left, now, stopped};
    QString error;
    // A record without its boot would not be read back (a sandbox that hides /proc/sys, say).
    if (m_bootId.isEmpty())
        error = QStringLiteral("the kernel's boot id cannot be read");
    else if (replaceFileAtomically(m_path, saved.bytes(), &error)) {
        m_writeFailed = false;
        return;
    }
    // Once: the count goes on in memory all the same.
    if (!m_writeFailed)
        WriteLog(QStringLiteral("The outage's count cannot be kept in %1 (%2): started again "
                                "during this outage, the program would count from the full "
                                "battery time")
                     .arg(m_path, error),
                 Priority::Warning);
    m_writeFailed = true;
}

void OutageRecord::clear()
{
    m_held = false;
    m_fileFound = false;
    QFile::remove(m_path);
}
