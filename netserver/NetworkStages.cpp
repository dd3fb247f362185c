/*
 * Tracks which stages show FSD and returns just the transitions, which the server's applyStages()
 * passes on to its command handler and log. Countdown readings and our own sequence set FSD; mains
 * returning, a sequence called off or a fresh login can clear it. A stage's lostSecondary is set
 * only while it is forced, and both are dropped together at login.
 */
#include "netserver/NetworkStages.h"

NetworkStages::NetworkStages(QList<NetworkServerConfig::Stage> stages)
{
    for (NetworkServerConfig::Stage &stage : stages)
        m_stages.append({std::move(stage)});
}

NetworkStages::Changes NetworkStages::update(const UpsSnapshot &snapshot)
{
    Changes changes;
    // A lost link tells nothing of mains; the countdown still counts.
    if (snapshot.linkUp) {
        // Only the change from failed to normal clears stages, not each reading with mains
        // present.
        const bool wasFailed = std::exchange(m_mainsFailed, snapshot.power.mainsFailed);
        if (wasFailed && !m_mainsFailed)
            changes = mainsBack();
    }
    if (!snapshot.countdownSeconds)
        return changes;
    for (int i = 0; i < count(); ++i) {
        State &s = m_stages[i];
        // With secondsLeft 300, a countdown of 301 does nothing and 300 forces the stage, once.
        if (!s.forced && *snapshot.countdownSeconds <= s.config.secondsLeft) {
            s.forced = true;
            changes.forced.append(i);
        }
    }
    return changes;
}

NetworkStages::Changes NetworkStages::sequenceBegun()
{
    m_sequence = true;
    Changes changes;
    for (int i = 0; i < count(); ++i) {
        if (!std::exchange(m_stages[i].forced, true))
            changes.forced.append(i);
    }
    return changes;
}

NetworkStages::Changes NetworkStages::sequenceCalledOff()
{
    // Both flags must fall first: mainsBack() does nothing while m_sequence is set, and loggedIn()
    // needs both false to clear a kept stage.
    m_sequence = false;
    m_mainsFailed = false;
    return mainsBack();
}

NetworkStages::Changes NetworkStages::mainsBack()
{
    Changes changes;
    // Our own sequence goes on whatever mains does: every stage must be down before the end.
    if (m_sequence)
        return changes;
    for (int i = 0; i < count(); ++i) {
        State &s = m_stages[i];
        if (s.forced && !s.lostSecondary) {
            s.forced = false;
            changes.cleared.append(i);
        }
    }
    return changes;
}

void NetworkStages::loggedOut(int index)
{
    if (m_stages[index].forced)
        m_stages[index].lostSecondary = true;
}

NetworkStages::Changes NetworkStages::loggedIn(int index)
{
    Changes changes;
    State &s = m_stages[index];
    if (s.forced && s.lostSecondary && !m_mainsFailed && !m_sequence) {
        s.forced = false;
        s.lostSecondary = false;
        changes.cleared.append(index);
    }
    return changes;
}
