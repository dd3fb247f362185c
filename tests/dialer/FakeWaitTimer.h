#pragma once

#include "dialer/WaitTimer.h"

#include <QList>

#include <chrono>

// A wait that ends only when the test says so; records each interval asked for.
class FakeWaitTimer final : public WaitTimer
{
public:
    void start(std::chrono::milliseconds interval) override
    {
        m_active = true;
        m_interval = interval;
        started.append(interval);
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    std::chrono::milliseconds interval() const { return m_interval; }

    // Ends the running wait as if its time had passed; false when none runs.
    bool fire()
    {
        if (!m_active)
            return false;
        m_active = false;
        emit timeout();
        return true;
    }

    QList<std::chrono::milliseconds> started;

private:
    bool m_active = false;
    std::chrono::milliseconds m_interval{0};
};
