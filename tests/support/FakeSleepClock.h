#pragma once

#include "platform/SleepClock.h"

// Both clocks stand still until the test moves them: awake time passes on both, a sleep only on
// the time since boot.
class FakeSleepClock final : public SleepClock
{
public:
    std::chrono::milliseconds awake() const override { return m_awake; }
    std::chrono::milliseconds sinceBoot() const override { return m_sinceBoot; }

    void pass(std::chrono::milliseconds t)
    {
        m_awake += t;
        m_sinceBoot += t;
    }
    void sleep(std::chrono::milliseconds t) { m_sinceBoot += t; }

private:
    std::chrono::milliseconds m_awake{3600000};
    std::chrono::milliseconds m_sinceBoot{3600000};
};
