#pragma once

#include "netserver/MinuteTally.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>

// Slows down guessing: every failed login from an address waits longer for its answer, and
// the answers to one address's failures go out one after another, however many connections
// it opens. Also says when the event log should note the failures: at most once a minute
// per address, with how many there were and how long their answers wait.
class LoginThrottle
{
public:
    static constexpr std::chrono::milliseconds FirstDelay{1000};
    static constexpr std::chrono::milliseconds MaxDelay{16000};
    // An address without failures for this long starts again from FirstDelay.
    static constexpr std::chrono::seconds Memory{60};
    static constexpr std::chrono::seconds LogInterval = MinuteTally::Interval;

    explicit LoginThrottle(std::chrono::milliseconds firstDelay = FirstDelay)
        : m_firstDelay(firstDelay)
    {
    }

    // A login from address failed at now: when its answer may go out. *logText receives the
    // event log's line when one is due now, else is emptied.
    QDateTime failed(const QString &address, const QDateTime &now, QString *logText);
    // The log lines of failures not yet noted whose minute is over; forgets quiet addresses.
    QStringList due(const QDateTime &now);

private:
    struct Address
    {
        int streak = 0; // failures since the address was last quiet for Memory
        QDateTime lastFailure;
        QDateTime nextAnswer;
    };
    std::chrono::milliseconds delay(int streak) const;
    // The line for `failures` from count.address, with what the throttle does to it now.
    QString logLine(const MinuteTally::Count &count, bool atOnce, const QDateTime &now) const;

    std::chrono::milliseconds m_firstDelay;
    QHash<QString, Address> m_addresses;
    MinuteTally m_log;
};
