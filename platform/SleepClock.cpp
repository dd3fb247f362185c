/*
 * Reads the two kernel clocks in milliseconds and the id of the current boot. The clock object
 * holds no state, so one instance serves every caller; time by which sinceBoot outgrows awake was
 * spent suspended.
 */
#include "platform/SleepClock.h"

#include "platform/RegularFile.h"

#include <ctime>

namespace {

std::chrono::milliseconds read(clockid_t id)
{
    timespec ts{};
    ::clock_gettime(id, &ts);
    // The nanoseconds are cut, not rounded: 5 s and 1999999 ns give 5001 ms.
    return std::chrono::seconds(ts.tv_sec) + std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::nanoseconds(ts.tv_nsec));
}

class SystemSleepClock final : public SleepClock
{
public:
    std::chrono::milliseconds awake() const override { return read(CLOCK_MONOTONIC); }
    std::chrono::milliseconds sinceBoot() const override { return read(CLOCK_BOOTTIME); }
};

} // namespace

SleepClock &systemSleepClock()
{
    static SystemSleepClock clock;
    return clock;
}

QByteArray currentBootId()
{
    QByteArray id;
    // The status can be ignored because read leaves the id empty unless it succeeds.
    RegularFile::read(QStringLiteral("/proc/sys/kernel/random/boot_id"), &id, 64);
    return id.trimmed();
}
