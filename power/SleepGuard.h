#pragma once

#include <QObject>

#include <chrono>

class Countdown;
class ShutdownSequence;
class SleepClock;
class UpsLink;

// Keeps a sleep of the machine from looking like a dead UPS line. Before the sleep the polls and
// the countdown stop; after it, the time asleep counts as no missed poll, the countdown stays
// stopped and the UPS is read at once, so the first fresh reply decides: a failure still there
// starts the countdown again, less the time asleep, which the battery spent. A wake is told by
// logind or, where its signal never came, by the clock: time since boot that went on while the
// awake time stood still. A shutdown under way is left alone.
class SleepGuard : public QObject
{
    Q_OBJECT
public:
    // A gap smaller than this between the two clocks is a stall, not a sleep.
    static constexpr std::chrono::milliseconds MinimumSleep{2000};

    SleepGuard(UpsLink &link, Countdown &countdown, const ShutdownSequence &shutdown,
               const SleepClock &clock, QObject *parent = nullptr);

    // logind's PrepareForSleep.
    void prepareForSleep(bool goingToSleep);
    // After each poll (UpsLink::polled): finds a sleep nobody announced.
    void checkClock();

signals:
    // The sleep may go on (release the delay lock).
    void readyToSleep();
    // Awake again and the UPS asked (take the delay lock again).
    void awoken(std::chrono::milliseconds asleep);

private:
    std::chrono::milliseconds timeAsleepSinceBoot() const;
    void wake(bool pollNow);

    UpsLink &m_link;
    Countdown &m_countdown;
    const ShutdownSequence &m_shutdown;
    const SleepClock &m_clock;
    std::chrono::milliseconds m_asleepAtLastCheck;
    bool m_sleeping = false;
    bool m_pollingBeforeSleep = false;
};
