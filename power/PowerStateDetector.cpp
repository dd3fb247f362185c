#include "power/PowerStateDetector.h"

#include "common/Module1.h"
#include "common/StringTable.h"
#include "dialer/Dialer.h"
#include "power/Countdown.h"
#include "power/PowerLog.h"
#include "records/DateRecord.h"
#include "records/EventLog.h"

namespace {

// EventArmed items and DialReason values.
constexpr int kMains = 1;
constexpr int kBattery = 2;
constexpr int kUps = 3;

// EventArmed holds -1 for True, as the form variable always has.
constexpr int16_t kArmed = -1;

} // namespace

PowerStateDetector::PowerStateDetector(PowerState &power, Countdown &countdown, Dialer &dialer,
                                       const SleepClock &clock, QObject *parent)
    : QObject(parent), m_power(power), m_countdown(countdown), m_dialer(dialer), m_hold(clock)
{
    // The on-battery delay ran out, or the link went: the last reply's flags, judged again.
    connect(&m_hold, &FailureHold::released, this,
            [this] { actOn(m_hold.judge(m_lastBits, m_countdown.counters().countdownTick > 0)); });
}

void PowerStateDetector::resetToDesign()
{
    m_eventArmed = {};
    m_hold.reset();
}

void PowerStateDetector::commandSent(const UpsCommand &command)
{
    m_hold.commandSent(command);
}

void PowerStateDetector::linkLost()
{
    m_hold.linkLost();
}

bool PowerStateDetector::dialOptionSet(int16_t dialOptions, int digit)
{
    // Digit 0 is the hundreds: 110 and 199 have it set, 210 does not.
    if (digit == 0)
        return dialOptions / 100 == 1;
    // The other two digits are read from the number written with the format "000".
    QString text = QString::number(qAbs(int(dialOptions))).rightJustified(3, QLatin1Char('0'));
    // The sign takes position 0 and moves the digits on by one: 11 becomes "011", with digits 1
    // and 2 set, but -11 becomes "-011", with only digit 2 set.
    if (dialOptions < 0)
        text.prepend(QLatin1Char('-'));
    return digit < text.size() && text.at(digit) == QLatin1Char('1');
}

void PowerStateDetector::logEventOnce(int event, TextId textId, int16_t recordCode)
{
    if (m_eventArmed[event] == 0)
        return;
    qCDebug(lcPower) << "power event" << event << "logged";
    WriteLog(LoadText(textId), Priority::Notice);
    WriteDateRecord(recordCode);
    m_eventArmed[event] = 0;
}

void PowerStateDetector::replyDecoded(const UpsReading &reading)
{
    if (reading.kind == UpsReading::Kind::Status)
        powerStateStep(reading.status);
}

void PowerStateDetector::powerStateStep(const UpsStatusBits &bits)
{
    const PowerFlags flags = PowerFlags::of(bits);
    if (flags != m_power.flags())
        qCDebug(lcPower) << "power state: mains failed" << flags.mainsFailed << "battery low"
                         << flags.batteryLow << "bypass" << flags.bypass << "UPS failed"
                         << flags.upsFailed;
    // First, so that every step below, and the window, sees this reply's state; a count kept
    // from an earlier run resumes here, before the verdict asks whether one is under way.
    m_power.update(flags);
    m_lastBits = bits;
    actOn(m_hold.judge(bits, m_countdown.counters().countdownTick > 0));
}

void PowerStateDetector::actOn(const FailureHold::Verdict &verdict)
{
    const int16_t dialOptions = module1().Settings[SettingsRecord::DialOptions];
    const PowerFlags &acted = verdict.acted;
    const PowerFlags &held = verdict.held;
    const bool countdownWasOn = m_countdown.timerEnabled();
    const char *rule = "";

    if (acted.mainsFailed) {
        // Held first: the count starts with the held time spent, so it ends where it would have.
        if (verdict.spent.count() > 0 && m_countdown.counters().countdownTick == 0) {
            const int32_t spent = int32_t(verdict.spent.count());
            m_countdown.resume(Countdown::times().full - spent, spent);
        }
        m_countdown.setTimerEnabled(true);
        rule = verdict.mainsRule;
        if (dialOptionSet(dialOptions, 0))
            m_dialer.arm(kMains);
        logEventOnce(kMains, TextId::AcFail, MainsFailure);
    } else if (held.mainsFailed) {
        // Neither failed nor normal: the event stays as it was, the count waits.
        m_countdown.setTimerEnabled(false);
        rule = verdict.mainsRule;
    } else {
        m_countdown.setTimerEnabled(false);
        m_countdown.resetCounters();
        m_eventArmed[kMains] = kArmed;
        rule = verdict.mainsRule;
    }

    if (acted.batteryLow) {
        // Right after the mains block may have stopped it: this restarts its interval.
        m_countdown.setTimerEnabled(true);
        rule = "battery low";
        if (dialOptionSet(dialOptions, 1))
            m_dialer.arm(kBattery);
        logEventOnce(kBattery, TextId::BattLow, LowBattery);
    } else if (!held.batteryLow) {
        m_eventArmed[kBattery] = kArmed;
    }

    if (acted.upsFailed) {
        m_countdown.setTimerEnabled(true);
        rule = "UPS failed";
        if (dialOptionSet(dialOptions, 2))
            m_dialer.arm(kUps);
        // A UPS failure has no text or code of its own.
        logEventOnce(kUps, TextId::BattLow, LowBattery);
    } else if (!held.upsFailed) {
        m_eventArmed[kUps] = kArmed;
    }

    if (m_countdown.timerEnabled() != countdownWasOn)
        qCDebug(lcPower) << (countdownWasOn ? "countdown stopped:" : "countdown started:") << rule;
}
