/*
 * Holds the one clock that wallClock() hands out, the system's until another is set.
 */
#include "platform/Clock.h"

namespace {

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 secondsSinceEpoch() const override { return QDateTime::currentSecsSinceEpoch(); }
};

SystemClock g_system;
Clock *g_clock = &g_system;

} // namespace

Clock &wallClock()
{
    return *g_clock;
}

void setWallClock(Clock *c)
{
    // Only the pointer is kept: the caller's clock must outlive its use here.
    g_clock = c ? c : &g_system;
}
