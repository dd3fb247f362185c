#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <optional>

// Counts one kind of event per address for the log, which must tell the administrator of an
// attack without being flooded by it: an address's first event is logged at once, the rest at
// most once a minute with how many there were. Past MaxAddresses addresses the others are
// counted together, so that a flood from many addresses costs a bounded memory and log.
class MinuteTally
{
public:
    static constexpr std::chrono::seconds Interval{60};
    static constexpr int MaxAddresses = 50;

    struct Count
    {
        QString address; // empty: the addresses past MaxAddresses, together
        int events = 0;
        friend bool operator==(const Count &, const Count &) = default;
    };

    // One event from address at now: the count to log now, if one is due.
    std::optional<Count> add(const QString &address, const QDateTime &now);
    // The counts whose minute is over, to log now; forgets the addresses quiet for a minute.
    QList<Count> due(const QDateTime &now);

private:
    struct Entry
    {
        int unlogged = 0;
        QDateTime lastLogged;
    };

    // By address, so that a minute's lines come in an order a reader (and a test) can follow.
    QMap<QString, Entry> m_entries;
};
