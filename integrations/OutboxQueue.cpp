/*
 * Holds outgoing messages in a list, oldest first, and rewrites the whole queue file when that
 * list changes. The constructor loads the file; each accepted message is then appended, trimmed
 * against age and limits, saved and announced by signal. A sender takes the oldest message for its
 * destination with next(), which leaves it queued, and calls remove() with its id once it is done
 * with it. A failed save leaves the list in memory as it was, so sending goes on without the file.
 */
#include "integrations/OutboxQueue.h"

#include "integrations/EventsLog.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/RegularFile.h"
#include "records/EventLog.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <algorithm>
#include <fcntl.h>

namespace {

// The file's first line. load() wants it followed at once by a line feed, and save() writes it
// that way.
const QByteArray kHeader = "kestrel-outbox 1";

// Base64 and the line's own words: a file of its largest queue stays under this.
constexpr qint64 kFileLimit = OutboxQueue::MaxBytes * 2 + 1024 * 1024;

// The line feed keeps the two parts apart: destination "a" with key "bc" and destination "ab" with
// key "c" would otherwise share one slot.
QString dedupSlot(const QString &destination, const QString &key)
{
    return destination + QLatin1Char('\n') + key;
}

// "<id> <ms since the epoch> <destination> <dedup key> <payload>": the texts percent-encoded,
// the payload in base64, so that no byte of theirs is a blank or a line end.
QByteArray lineOf(const OutboxQueue::Message &m)
{
    // An empty dedup key leaves two blanks in a row. messageOf() splits without skipping empty
    // parts, so such a line still has five words.
    return QByteArray::number(m.id) + ' ' + QByteArray::number(m.queuedAt.toMSecsSinceEpoch()) +
           ' ' + QUrl::toPercentEncoding(m.destination) + ' ' +
           QUrl::toPercentEncoding(m.dedupKey) + ' ' + m.payload.toBase64() + '\n';
}

// Reverses lineOf(). Nothing is returned for a line with the wrong word count, a number that does
// not parse, id 0, an empty destination or broken base64; an empty dedup key or payload is
// accepted.
std::optional<OutboxQueue::Message> messageOf(const QByteArray &line)
{
    const QList<QByteArray> words = line.split(' ');
    if (words.size() != 5)
        return std::nullopt;
    OutboxQueue::Message m;
    bool idOk = false;
    bool timeOk = false;
    m.id = words[0].toULongLong(&idOk);
    m.queuedAt = QDateTime::fromMSecsSinceEpoch(words[1].toLongLong(&timeOk), Qt::UTC);
    m.destination = QUrl::fromPercentEncoding(words[2]);
    m.dedupKey = QUrl::fromPercentEncoding(words[3]);
    // Without the abort option, characters outside base64 would be skipped and a damaged payload
    // would pass as a shorter, different one.
    const auto payload =
        QByteArray::fromBase64Encoding(words[4], QByteArray::AbortOnBase64DecodingErrors);
    if (!idOk || m.id == 0 || !timeOk || m.destination.isEmpty() || !payload)
        return std::nullopt;
    m.payload = *payload;
    return m;
}

} // namespace

OutboxQueue::OutboxQueue(const QString &path, const Clock &clock, Limits limits, QObject *parent)
    : QObject(parent), m_path(path), m_clock(clock), m_limits(limits)
{
    load();
}

void OutboxQueue::load()
{
    QByteArray content;
    // Asks for one byte past the limit, so that a file that is too large can be told from one that
    // fits exactly.
    const RegularFile::Status status = RegularFile::read(m_path, &content, kFileLimit + 1);
    if (status == RegularFile::Status::Missing)
        return;
    QString problem;
    if (status != RegularFile::Status::Ok)
        problem = RegularFile::refusal(m_path, O_RDONLY);
    else if (content.size() > kFileLimit)
        problem = QStringLiteral("larger than %1 bytes").arg(kFileLimit);
    else if (!content.startsWith(kHeader + '\n'))
        problem = QStringLiteral("not a queue file");
    if (!problem.isEmpty()) {
        const QString aside = m_path + QStringLiteral(".unreadable");
        // QFile::rename does not overwrite, so an older file set aside has to go first.
        QFile::remove(aside);
        const bool kept = status == RegularFile::Status::Ok && QFile::rename(m_path, aside);
        WriteLog(QStringLiteral("The queue of messages for the network %1 is unreadable (%2): it "
                                "starts empty%3")
                     .arg(QDir::toNativeSeparators(m_path), problem,
                          kept ? QStringLiteral("; the file is kept as %1")
                                     .arg(QDir::toNativeSeparators(aside))
                               : QString()),
                 Priority::Err);
        return;
    }
    int damaged = 0;
    // Skips the header and its line feed. The line feed that ends the last message leaves an empty
    // piece, which the loop passes over without counting it as damaged.
    const QList<QByteArray> lines = content.sliced(kHeader.size() + 1).split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        if (const std::optional<Message> m = messageOf(line)) {
            m_messages.append(*m);
            // Keeps new ids above those still waiting: after reading ids 4 and 9 the next one is
            // 10. A shared id would make remove() delete both messages.
            m_nextId = std::max(m_nextId, m->id + 1);
            // Restores the dedup window for messages still waiting, so that a restart does not let
            // a repeat through. Lines are in queue order, so the latest time for a slot is the one
            // that stays.
            if (!m->dedupKey.isEmpty())
                m_lastQueued.insert(dedupSlot(m->destination, m->dedupKey), m->queuedAt);
        } else {
            ++damaged;
        }
    }
    if (damaged > 0)
        WriteLog(QStringLiteral("The queue of messages for the network %1 had %2 damaged "
                                "line(s); those messages are lost")
                     .arg(QDir::toNativeSeparators(m_path))
                     .arg(damaged),
                 Priority::Warning);
    const int before = size();
    dropExpired();
    dropOverLimits();
    // Rewrites the file only when it no longer matches the list, which also clears the damaged
    // lines out of it.
    if (damaged > 0 || size() != before)
        save();
    qCDebug(lcEvents) << "queue read:" << size() << "message(s) waiting";
}

void OutboxQueue::save()
{
    QByteArray bytes = kHeader + '\n';
    for (const Message &m : std::as_const(m_messages))
        bytes += lineOf(m);
    QString error;
    const bool saved = replaceFileAtomically(m_path, bytes, &error);
    // Said once when it fails and once when it works again; meanwhile the queue waits in memory.
    if (saved == !m_saveFailing)
        return;
    m_saveFailing = !saved;
    if (saved)
        WriteLog(QStringLiteral("The queue of messages for the network is kept in %1 again")
                     .arg(QDir::toNativeSeparators(m_path)));
    else
        WriteLog(QStringLiteral("The queue of messages for the network cannot be kept in %1 "
                                "(%2): what waits is lost if the program ends")
                     .arg(QDir::toNativeSeparators(m_path), error),
                 Priority::Warning);
}

// Counts payload bytes only; destinations, keys and the growth from base64 are not part of the
// limit.
qsizetype OutboxQueue::bytes() const
{
    qsizetype total = 0;
    for (const Message &m : m_messages)
        total += m.payload.size();
    return total;
}

void OutboxQueue::dropExpired()
{
    // A message exactly KeepFor old is still kept, since only an earlier time is dropped.
    const QDateTime oldest = m_clock.now().addSecs(-std::chrono::seconds(KeepFor).count());
    const qsizetype dropped =
        m_messages.removeIf([&oldest](const Message &m) { return m.queuedAt < oldest; });
    if (dropped > 0)
        WriteLog(QStringLiteral("%1 message(s) for the network dropped unsent: queued more than "
                                "%2 h ago")
                     .arg(dropped)
                     .arg(KeepFor.count()),
                 Priority::Warning);
}

void OutboxQueue::dropOverLimits()
{
    int dropped = 0;
    // Checks both limits again after each removal. A single payload larger than the byte limit is
    // removed too, and the loop then ends on the empty list.
    while (!m_messages.isEmpty() &&
           (m_messages.size() > m_limits.messages || bytes() > m_limits.bytes)) {
        m_messages.removeFirst();
        ++dropped;
    }
    if (dropped > 0)
        WriteLog(QStringLiteral("%1 of the oldest message(s) for the network dropped unsent: "
                                "the queue holds %2 messages or %3 bytes at most")
                     .arg(dropped)
                     .arg(m_limits.messages)
                     .arg(m_limits.bytes),
                 Priority::Warning);
}

bool OutboxQueue::enqueue(const QString &destination, const QString &dedupKey,
                          const QByteArray &payload)
{
    const QDateTime now = m_clock.now();
    if (!dedupKey.isEmpty()) {
        const QString slot = dedupSlot(destination, dedupKey);
        const auto last = m_lastQueued.constFind(slot);
        // A clock set back is no repeat: the window runs forwards only.
        if (last != m_lastQueued.cend() && *last <= now &&
            last->secsTo(now) < DedupWindow.count()) {
            qCDebug(lcEvents) << "repeat within the minute dropped:" << destination << dedupKey;
            return false;
        }
        m_lastQueued.insert(slot, now);
    }
    m_messages.append({m_nextId++, destination, dedupKey, now, payload});
    dropExpired();
    dropOverLimits();
    save();
    // Emitted last, so that a slot that calls next() or remove() straight away works on a list
    // already trimmed and saved.
    emit queued(destination);
    return true;
}

std::optional<OutboxQueue::Message> OutboxQueue::next(const QString &destination)
{
    const int before = size();
    dropExpired();
    if (size() != before)
        save();
    for (const Message &m : std::as_const(m_messages))
        if (m.destination == destination)
            return m;
    return std::nullopt;
}

// An id that is no longer queued, for instance because the message expired while it was being
// sent, changes nothing and writes no file.
void OutboxQueue::remove(quint64 id)
{
    const qsizetype removed = m_messages.removeIf([id](const Message &m) { return m.id == id; });
    if (removed > 0)
        save();
}

// Does not drop expired messages first, so the count can include some that next() would discard.
int OutboxQueue::waiting(const QString &destination) const
{
    return int(
        std::count_if(m_messages.cbegin(), m_messages.cend(),
                      [&destination](const Message &m) { return m.destination == destination; }));
}
