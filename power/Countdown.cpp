#include "power/Countdown.h"

#include "common/Colours.h"
#include "common/Module1.h"
#include "common/StringTable.h"
#include "common/TimerEnabled.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"

#include <algorithm>

namespace {

namespace C = MainControl;

} // namespace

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

Countdown::Countdown(MainState &state, QObject *parent) : QObject(parent), m_state(state)
{
    m_timer2.setInterval(Timer2Interval);
    connect(&m_timer2, &QTimer::timeout, this, &Countdown::tick);
}

void Countdown::tick()
{
    Module1 &shared = module1();
    ControlModel &c = m_state.controls;
    const Times t = times();

    ++m_state.CountdownTick;
    if (m_state.CountdownTick == 1) {
        shared.CountdownSeconds = t.full;
        m_secondsCounted = 0;
    }

    // While the link is lost the labels are empty: the last reply's state holds.
    const bool mainsNormal = m_heldThroughLoss ? !m_heldThroughLoss->mainsFailed
                                               : c.text(C::lblAc) == LoadText(TextId::Normal);
    const bool batteryNormal = m_heldThroughLoss ? !m_heldThroughLoss->batteryLow
                                                 : c.text(C::lblBatt) == LoadText(TextId::Normal);
    m_counting = !mainsNormal;
    if (!mainsNormal) {
        if (!batteryNormal && shared.CountdownSeconds > t.lowBattery) {
            shared.CountdownSeconds = t.lowBattery;
        } else {
            --shared.CountdownSeconds;
            ++m_secondsCounted;
        }
    }

    // Due by the time left, not by the ticks since the failure began: a low battery that
    // cuts the time below the lead brings the alert at once.
    if (shared.CountdownSeconds <= t.warningLead) {
        // A period of 0 would divide by zero: the alert is then shown once, at the
        // start of the warning, instead of being raised again every second.
        const int32_t period = module1().Settings[SettingsRecord::WarnPeriodSec];
        const bool due = period != 0 ? m_state.AlertTick % period == 0 : m_state.AlertTick == 0;
        if (due)
            emit alertRequested();
        ++m_state.AlertTick;
    }

    if (shared.CountdownSeconds <= 0)
        shared.CountdownSeconds = 0;

    showTimeLeft();
    emit ticked();

    if (shared.CountdownSeconds == 0)
        emit shutdownRequested();
}

std::optional<int> Countdown::secondsLeft() const
{
    if (!running())
        return std::nullopt;
    return module1().CountdownSeconds;
}

void Countdown::showTimeLeft()
{
    m_state.controls.setText(C::Label13, LoadText(TextId::SystemWillShutdownAfter) +
                                             QLatin1Char(' ') +
                                             QString::number(module1().CountdownSeconds) +
                                             QLatin1Char(' ') + LoadText(TextId::Seconds));
}

void Countdown::setTimerEnabled(bool enabled)
{
    if (!enabled)
        m_counting = false;
    ::setTimerEnabled(m_timer2, enabled);
}

void Countdown::linkLost()
{
    // The loss repeats every fourth poll while the UPS stays silent; the first one holds.
    if (!m_heldThroughLoss) {
        // The loss empties the labels' texts but leaves their colours: red is what the
        // last decoded reply said.
        const ControlModel &c = m_state.controls;
        const HeldState held{c.colour(C::lblAc) == ColourRed, c.colour(C::lblBatt) == ColourRed};
        if (!held.mainsFailed && !held.batteryLow) {
            setTimerEnabled(false);
            return;
        }
        m_heldThroughLoss = held;
    }
    setTimerEnabled(true);
    if (m_state.CountdownTick > 0)
        showTimeLeft();
}

void Countdown::linkBack()
{
    m_heldThroughLoss.reset();
}

void Countdown::settingsSaved()
{
    const Times t = times();
    int32_t &left = module1().CountdownSeconds;
    if (m_state.CountdownTick == 0)
        left = t.full;
    else
        left = std::max(1, t.full - m_secondsCounted);
    // The user sees the new time left at once, not a second later.
    if (running())
        showTimeLeft();
}
