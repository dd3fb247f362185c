#pragma once

#include <QObject>
#include <QTimer>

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
// awake time stood still. A shutdown under way is left alone, but for the sleep it asked for
// itself: at that wake the shutdown goes back to watching first. With the polls stopped then,
// the clock is looked at by a timer of its own.
class SleepGuard : public QObject
{
    Q_OBJECT
public:
    // A gap smaller than this between the two clocks is a stall, not a sleep.
    static constexpr std::chrono::milliseconds MinimumSleep{2000};
    // How often the clock is looked at while the shutdown's sleep stands, no poll running.
    static constexpr std::chrono::milliseconds WakeWatchInterval{1000};

    SleepGuard(UpsLink &link, Countdown &countdown, ShutdownSequence &shutdown,
               const SleepClock &clock, QObject *parent = nullptr);

    // logind's PrepareForSleep.
    void prepareForSleep(bool goingToSleep);
    // After each poll (UpsLink::polled): finds a sleep nobody announced.
    void checkClock();
    // While the shutdown's sleep stands (the wake watch's timer): finds its end by the clock.
    void wakeWatchTick();
    bool wakeWatchActive() const { return m_wakeWatch.isActive(); }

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
    ShutdownSequence &m_shutdown;
    QTimer m_wakeWatch;
    const SleepClock &m_clock;
    std::chrono::milliseconds m_asleepAtLastCheck;
    bool m_sleeping = false;
    bool m_pollingBeforeSleep = false;
};
