#include "power/Countdown.h"

#include "common/Module1.h"
#include "common/StringTable.h"
#include "common/TimerEnabled.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"

namespace {

namespace C = MainControl;

constexpr int kTextNormal = 26;
constexpr int kTextShutdownAfter = 36;
constexpr int kTextSeconds = 37;
constexpr int kTextSystemShutdown = 38;

} // namespace

Countdown::Times Countdown::times()
{
    const SettingsRecord &s = module1().Settings;
    Times t;
    t.full = int32_t(s[SettingsRecord::BattLifeMin]) * 60 + s[SettingsRecord::BattLifeSec];
    t.lowBattery =
        int32_t(s[SettingsRecord::LowBattLifeMin]) * 60 + s[SettingsRecord::LowBattLifeSec];
    t.warningStart = t.full - int32_t(s[SettingsRecord::WarnLeadMin]) * 60;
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
    if (m_state.CountdownTick == 1)
        shared.CountdownSeconds = t.full;

    const bool mainsNormal = c.text(C::lblAc) == LoadText(kTextNormal);
    const bool batteryNormal = c.text(C::lblBatt) == LoadText(kTextNormal);
    m_counting = !mainsNormal;
    if (!mainsNormal) {
        if (batteryNormal)
            --shared.CountdownSeconds;
        else if (shared.CountdownSeconds > t.lowBattery)
            shared.CountdownSeconds = t.lowBattery;
        else
            --shared.CountdownSeconds;
    }

    if (m_state.CountdownTick > t.warningStart) {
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

    c.setText(C::Label13, LoadText(kTextShutdownAfter) + QLatin1Char(' ') +
                              QString::number(shared.CountdownSeconds) + QLatin1Char(' ') +
                              LoadText(kTextSeconds));

    if (shared.CountdownSeconds == 0)
        emit shutdownRequested(kTextSystemShutdown);
}

std::optional<int> Countdown::secondsLeft() const
{
    if (!running())
        return std::nullopt;
    return module1().CountdownSeconds;
}

void Countdown::setTimerEnabled(bool enabled)
{
    if (!enabled)
        m_counting = false;
    ::setTimerEnabled(m_timer2, enabled);
}
