#pragma once

#include "platform/Clock.h"

// A clock that stands still until the test moves it; installs itself while alive.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(const QDateTime &start) : m_now(start) { setWallClock(this); }
    ~FakeClock() override { setWallClock(nullptr); }

    QDateTime now() const override { return m_now; }
    void set(const QDateTime &t) { m_now = t; }
    void advanceSeconds(int s) { m_now = m_now.addSecs(s); }

private:
    QDateTime m_now;
};
