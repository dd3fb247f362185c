#include "power/SleepGuard.h"

#include "common/TimerEnabled.h"
#include "platform/SleepClock.h"
#include "power/Countdown.h"
#include "power/PowerLog.h"
#include "power/ShutdownSequence.h"
#include "records/EventLog.h"
#include "upslink/UpsLink.h"

SleepGuard::SleepGuard(UpsLink &link, Countdown &countdown, ShutdownSequence &shutdown,
                       const SleepClock &clock, QObject *parent)
    : QObject(parent), m_link(link), m_countdown(countdown), m_shutdown(shutdown), m_clock(clock),
      m_asleepAtLastCheck(timeAsleepSinceBoot())
{
    m_wakeWatch.setInterval(WakeWatchInterval);
    connect(&m_wakeWatch, &QTimer::timeout, this, &SleepGuard::wakeWatchTick);
    connect(&m_shutdown, &ShutdownSequence::phaseChanged, this, [this](ShutdownPhase phase) {
        ::setTimerEnabled(m_wakeWatch, phase == ShutdownPhase::SleepRequested);
    });
}

std::chrono::milliseconds SleepGuard::timeAsleepSinceBoot() const
{
    return m_clock.sinceBoot() - m_clock.awake();
}

void SleepGuard::prepareForSleep(bool goingToSleep)
{
    if (!goingToSleep) {
        wake(true);
        return;
    }
    if (!shutdownBegun(m_shutdown.phase()) && !m_sleeping) {
        m_sleeping = true;
        m_pollingBeforeSleep = m_link.timerEnabled();
        m_link.setTimerEnabled(false);
        if (m_countdown.timerEnabled())
            qCDebug(lcPower) << "countdown stopped: going to sleep";
        m_countdown.setTimerEnabled(false);
        WriteLog(QStringLiteral("Going to sleep: the UPS is read again after waking"));
    }
    emit readyToSleep();
}

void SleepGuard::checkClock()
{
    if (timeAsleepSinceBoot() - m_asleepAtLastCheck >= MinimumSleep)
        wake(false); // the poll that found it has just asked the UPS
}

void SleepGuard::wakeWatchTick()
{
    // No poll has asked the UPS then: the wake reads it at once.
    if (timeAsleepSinceBoot() - m_asleepAtLastCheck >= MinimumSleep)
        wake(true);
}

void SleepGuard::wake(bool pollNow)
{
    const std::chrono::milliseconds asleep = timeAsleepSinceBoot() - m_asleepAtLastCheck;
    m_asleepAtLastCheck += asleep;
    // The polls, the schedule and the clock come back as they were before the shutdown.
    if (m_shutdown.phase() == ShutdownPhase::SleepRequested)
        m_shutdown.awoken();
    const bool polling = m_sleeping ? m_pollingBeforeSleep : m_link.timerEnabled();
    m_sleeping = false;
    if (shutdownBegun(m_shutdown.phase()))
        return;
    // No poll was missed while asleep; what is missed from now on counts again.
    m_link.forgetMissedPolls();
    if (m_countdown.timerEnabled())
        qCDebug(lcPower) << "countdown stopped: awake, until a fresh reply decides";
    m_countdown.setTimerEnabled(false);
    // The battery ran on while the machine slept; the fresh reply decides whether it still
    // does, and the countdown's next tick takes the time off.
    m_countdown.slept(std::chrono::duration_cast<std::chrono::seconds>(asleep));
    WriteLog(QStringLiteral("Awake after %1 s asleep: reading the UPS again")
                 .arg(std::chrono::duration_cast<std::chrono::seconds>(asleep).count()));
    // A line that was not polled before (its port never opened) is not polled now either.
    if (pollNow && polling) {
        m_link.setTimerEnabled(true);
        m_link.pollTick();
        m_link.forgetMissedPolls();
    }
    emit awoken(asleep);
}
