/*
 * Keeps a record per address of its failed logins and works out when each answer may go out and
 * when a log line is due. The failed() call does both for a new failure, while due() has to be
 * called from time to time to report failures counted since the last line and to drop idle
 * addresses. Time comes in as an argument, so the class runs no clock or timer itself.
 */
#include "netserver/LoginThrottle.h"

#include <algorithm>

QString LoginThrottle::logLine(const QString &address, int failures)
{
    // The number is filled in before the address, so a percent sign in the address is not taken
    // for a placeholder.
    return failures == 1
               ? QStringLiteral("Network login failed once from %1").arg(address)
               : QStringLiteral("Network login failed %1 times from %2").arg(failures).arg(address);
}

QDateTime LoginThrottle::failed(const QString &address, const QDateTime &now, QString *logText)
{
    Address &a = m_addresses[address];
    if (a.lastFailure.isNull() || a.lastFailure.secsTo(now) >= Memory.count())
        a.streak = 0;
    a.lastFailure = now;
    const auto delay =
        std::min<qint64>(m_firstDelay.count() << std::min(a.streak, 16), MaxDelay.count());
    // Counted after the delay is worked out, so a first failure waits the first delay unshifted.
    ++a.streak;
    // A new delay starts where the last one ends: three failures at once with a 1 s first delay
    // are answered after 1, 3 and 7 s.
    const QDateTime from = a.nextAnswer.isNull() || a.nextAnswer < now ? now : a.nextAnswer;
    a.nextAnswer = from.addMSecs(delay);

    ++a.unlogged;
    logText->clear();
    if (a.lastLogged.isNull() || a.lastLogged.secsTo(now) >= LogInterval.count()) {
        *logText = logLine(address, a.unlogged);
        a.unlogged = 0;
        a.lastLogged = now;
    }
    return a.nextAnswer;
}

QStringList LoginThrottle::due(const QDateTime &now)
{
    QStringList lines;
    for (auto it = m_addresses.begin(); it != m_addresses.end();) {
        Address &a = *it;
        if (a.unlogged > 0 && a.lastLogged.secsTo(now) >= LogInterval.count()) {
            lines.append(logLine(it.key(), a.unlogged));
            a.unlogged = 0;
            a.lastLogged = now;
        }
        const bool quiet = a.lastFailure.secsTo(now) >= Memory.count() &&
                           a.lastLogged.secsTo(now) >= LogInterval.count() && a.nextAnswer <= now;
        if (a.unlogged == 0 && quiet)
            it = m_addresses.erase(it);
        else
            ++it;
    }
    return lines;
}
