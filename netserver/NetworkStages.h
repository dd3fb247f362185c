#pragma once

#include "netserver/NetworkServerConfig.h"
#include "netserver/UpsSnapshot.h"

#include <QList>

// When each stage's UPS shows FSD. A stage gets it once the countdown's time left falls to the
// stage's number, or when our shutdown sequence begins, whichever comes first. A mains return
// (or a sequence called off) clears it, unless a secondary of the stage has logged out since:
// that machine is going down, so the stage keeps FSD, and the rest of it follows, until mains is
// back and a machine logs in to it again, woken or started by hand, which then finds it clear.
class NetworkStages
{
public:
    explicit NetworkStages(QList<NetworkServerConfig::Stage> stages);

    int count() const { return int(m_stages.size()); }
    const NetworkServerConfig::Stage &stage(int index) const { return m_stages[index].config; }
    bool forced(int index) const { return m_stages[index].forced; }
    bool lostSecondary(int index) const { return m_stages[index].lostSecondary; }

    struct Changes
    {
        QList<int> forced;
        QList<int> cleared;
        bool any() const { return !forced.isEmpty() || !cleared.isEmpty(); }
    };
    // Each reading and each tick of the countdown.
    Changes update(const UpsSnapshot &snapshot);
    Changes sequenceBegun();
    // Mains is normal after our power-off was refused.
    Changes sequenceCalledOff();
    // A secondary of the stage logged out, or its connection went away.
    void loggedOut(int index);
    // A secondary logged in to the stage: a stage kept after mains came back clears first.
    Changes loggedIn(int index);

private:
    struct State
    {
        NetworkServerConfig::Stage config;
        bool forced = false;
        bool lostSecondary = false;
    };
    Changes mainsBack();

    QList<State> m_stages;
    bool m_sequence = false;
    bool m_mainsFailed = false;
};
