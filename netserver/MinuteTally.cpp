#include "netserver/MinuteTally.h"

std::optional<MinuteTally::Count> MinuteTally::add(const QString &address, const QDateTime &now)
{
    const bool known = m_entries.contains(address);
    // The shared entry of the others does not take an address's place.
    const qsizetype addresses = m_entries.size() - (m_entries.contains(QString()) ? 1 : 0);
    const QString key = known || addresses < MaxAddresses ? address : QString();
    Entry &e = m_entries[key];
    ++e.unlogged;
    if (!e.lastLogged.isNull() && e.lastLogged.secsTo(now) < Interval.count())
        return std::nullopt;
    e.lastLogged = now;
    return Count{key, std::exchange(e.unlogged, 0)};
}

QList<MinuteTally::Count> MinuteTally::due(const QDateTime &now)
{
    QList<Count> out;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->lastLogged.secsTo(now) < Interval.count()) {
            ++it;
        } else if (it->unlogged > 0) {
            out.append({it.key(), std::exchange(it->unlogged, 0)});
            // Kept for another minute, so that the next event waits for its line too.
            it->lastLogged = now;
            ++it;
        } else {
            it = m_entries.erase(it);
        }
    }
    return out;
}
