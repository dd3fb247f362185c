/*
 * Works out when the answer to a failed login may go out, and words the log lines about such
 * failures. Each failure goes through failed(), which lengthens the address's streak, queues the
 * answer behind its earlier ones and asks the tally whether to log at once. due() has to be called
 * from time to time: it collects the postponed lines and drops quiet addresses. Nothing here
 * waits: the caller gets a time and holds the answer back.
 */
#include "netserver/LoginThrottle.h"

#include <algorithm>

namespace {

// Whole seconds, rounded up: a wait of 300 ms is not "0 s".
qint64 seconds(qint64 ms)
{
    return (ms + 999) / 1000;
}

} // namespace

std::chrono::milliseconds LoginThrottle::delay(int streak) const
{
    // Doubles with each failure: from 1000 ms the waits are 1, 2, 4, 8 and 16 s, then stay at
    // MaxDelay. The shift stops at 16 so that a long streak cannot overflow it.
    return std::chrono::milliseconds(
        std::min<qint64>(m_firstDelay.count() << std::min(streak, 16), MaxDelay.count()));
}

QString LoginThrottle::logLine(const MinuteTally::Count &count, bool atOnce,
                               const QDateTime &now) const
{
    const QString from =
        count.address.isEmpty() ? QStringLiteral("other addresses") : count.address;
    QString line =
        count.events == 1
            ? QStringLiteral("Network login failed once from %1").arg(from)
            : QStringLiteral("Network login failed %1 times from %2").arg(count.events).arg(from);
    if (!atOnce)
        line += QStringLiteral(" in the last minute");
    const auto it = m_addresses.constFind(count.address);
    if (it == m_addresses.cend() || it->streak == 0)
        return line;
    // What the throttle does to the address now: how long each answer waits, and how far
    // ahead the answers of its failures are queued.
    const qint64 each = delay(it->streak - 1).count();
    const qint64 queued = std::max<qint64>(0, now.msecsTo(it->nextAnswer));
    if (each == 0)
        return line;
    if (atOnce && count.events == 1)
        return line + QStringLiteral("; its answer waits %1 s").arg(seconds(queued));
    line += QStringLiteral("; each answer waits %1 s").arg(seconds(each));
    if (queued > each)
        line += QStringLiteral(", the last one queued goes out in %1 s").arg(seconds(queued));
    return line;
}

QDateTime LoginThrottle::failed(const QString &address, const QDateTime &now, QString *logText)
{
    Address &a = m_addresses[address];
    if (a.lastFailure.isNull() || a.lastFailure.secsTo(now) >= Memory.count())
        a.streak = 0;
    a.lastFailure = now;
    const auto wait = delay(a.streak).count();
    ++a.streak;
    // Two failures at the same moment, starting from 1000 ms: the first answer goes out after 1 s,
    // the second 2 s after that one, so at 3 s.
    const QDateTime from = a.nextAnswer.isNull() || a.nextAnswer < now ? now : a.nextAnswer;
    a.nextAnswer = from.addMSecs(wait);

    logText->clear();
    if (const auto count = m_log.add(address, now))
        *logText = logLine(*count, true, now);
    return a.nextAnswer;
}

QStringList LoginThrottle::due(const QDateTime &now)
{
    QStringList lines;
    // Before the addresses are forgotten: the lines tell what the throttle does to them.
    for (const MinuteTally::Count &count : m_log.due(now))
        lines.append(logLine(count, false, now));
    for (auto it = m_addresses.begin(); it != m_addresses.end();) {
        const Address &a = *it;
        // An address with answers still queued is kept, or its next failure would be answered
        // ahead of them.
        if (a.lastFailure.secsTo(now) >= Memory.count() && a.nextAnswer <= now)
            it = m_addresses.erase(it);
        else
            ++it;
    }
    return lines;
}
