#include "power/Countdown.h"

#include "common/Module1.h"
#include "common/PowerState.h"
#include "common/TimerEnabled.h"
#include "power/PowerLog.h"

#include <algorithm>

Countdown::Times Countdown::times()
{
    const SettingsRecord &s = module1().Settings;
    Times t;
    t.full = int32_t(s[SettingsRecord::BattLifeMin]) * 60 + s[SettingsRecord::BattLifeSec];
    t.lowBattery =
        int32_t(s[SettingsRecord::LowBattLifeMin]) * 60 + s[SettingsRecord::LowBattLifeSec];
    t.warningLead = int32_t(s[SettingsRecord::WarnLeadMin]) * 60;
    return t;
}

Countdown::Countdown(const PowerState &power, QObject *parent) : QObject(parent), m_power(power)
{
    m_timer2.setInterval(Timer2Interval);
    connect(&m_timer2, &QTimer::timeout, this, &Countdown::tick);
}

void Countdown::tick()
{
    const Times t = times();
    int32_t &left = m_countdownSeconds;

    ++m_counters.countdownTick;
    if (m_counters.countdownTick == 1) {
        left = t.full;
        m_secondsCounted = 0;
    }

    // The state the last reply decided, whatever language the window speaks, held through a
    // lost link and a reload of the window.
    const bool mainsFailed = m_power.flags().mainsFailed;
    const bool batteryLow = m_power.flags().batteryLow;
    setCounting(mainsFailed);
    if (mainsFailed) {
        if (batteryLow && left > t.lowBattery) {
            // The UPS says what is left from now on; a sleep before it is part of that.
            left = t.lowBattery;
        } else {
            // In 64 bits: a sleep of days must not wrap round to a long time left.
            const int64_t spent = 1 + m_asleep;
            const int64_t after = std::max<int64_t>(0, left - spent);
            m_secondsCounted += int32_t(left - after);
            left = int32_t(after);
        }
        m_asleep = 0;
    }

    // Due by the time left, not by the ticks since the failure began: a low battery that
    // cuts the time below the lead brings the alert at once.
    if (left <= t.warningLead) {
        // A period of 0 would divide by zero: the alert is then shown once, at the
        // start of the warning, instead of being raised again every second.
        const int32_t period = module1().Settings[SettingsRecord::WarnPeriodSec];
        const int32_t alertTick = m_counters.alertTick;
        const bool due = period != 0 ? alertTick % period == 0 : alertTick == 0;
        if (due)
            emit alertRequested();
        ++m_counters.alertTick;
    }

    if (left <= 0)
        left = 0;

    showTimeLeft();
    emit ticked();

    if (left == 0)
        emit shutdownRequested();
}

std::optional<int> Countdown::secondsLeft() const
{
    if (!running())
        return std::nullopt;
    return m_countdownSeconds;
}

void Countdown::showTimeLeft()
{
    emit timeLeftShown(m_countdownSeconds);
}

void Countdown::setCounting(bool counting)
{
    m_counting = counting;
    if (running() != m_runningShown) {
        m_runningShown = running();
        emit runningChanged(m_runningShown);
    }
}

void Countdown::setTimerEnabled(bool enabled)
{
    ::setTimerEnabled(m_timer2, enabled && !m_shutdownStanding);
    setCounting(enabled && m_counting);
}

void Countdown::setShutdownStanding(bool standing)
{
    m_shutdownStanding = standing;
    if (standing && m_timer2.isActive())
        qCDebug(lcPower) << "countdown stopped: the shutdown stands";
    if (standing)
        setTimerEnabled(false);
}

void Countdown::resume(int32_t secondsLeft, int32_t counted)
{
    m_countdownSeconds = std::max<int32_t>(0, secondsLeft);
    m_secondsCounted = std::max<int32_t>(0, counted);
    // Past the first tick, which would start from the full time; the alert comes at once when
    // it is due.
    m_counters = {1, 0};
    m_asleep = 0;
}

void Countdown::linkLost()
{
    // Its time is up and the shutdown stands: nothing to show or count through the loss.
    if (m_shutdownStanding)
        return;
    // The loss repeats every fourth poll while the UPS stays silent; the first one holds.
    if (!m_countingWithoutLink) {
        if (!m_power.flags().mainsFailed && !m_power.flags().batteryLow) {
            if (m_timer2.isActive())
                qCDebug(lcPower) << "countdown stopped: link lost with mains and battery normal";
            setTimerEnabled(false);
            return;
        }
        qCDebug(lcPower) << "countdown goes on: link lost, the last reply said mains failed or "
                            "the battery low";
        m_countingWithoutLink = true;
    }
    setTimerEnabled(true);
    if (m_counters.countdownTick > 0)
        showTimeLeft();
}

void Countdown::linkBack()
{
    m_countingWithoutLink = false;
}

void Countdown::slept(std::chrono::seconds asleep)
{
    // A count not yet begun has spent nothing: its first tick starts from the full time.
    if (m_counters.countdownTick == 0 || asleep.count() <= 0)
        return;
    m_asleep += asleep.count();
}

void Countdown::settingsSaved()
{
    const Times t = times();
    int32_t &left = m_countdownSeconds;
    if (m_counters.countdownTick == 0)
        left = t.full;
    else
        left = std::max(1, t.full - m_secondsCounted);
    // The user sees the new time left at once, not a second later.
    if (running())
        showTimeLeft();
}
