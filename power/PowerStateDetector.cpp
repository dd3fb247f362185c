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
                                       QObject *parent)
    : QObject(parent), m_power(power), m_countdown(countdown), m_dialer(dialer)
{
}

void PowerStateDetector::resetToDesign()
{
    m_eventArmed = {};
}

bool PowerStateDetector::dialOptionSet(int16_t dialOptions, int digit)
{
    if (digit == 0)
        return dialOptions / 100 == 1;
    // The other two digits are read from the number written with the format "000".
    QString text = QString::number(qAbs(int(dialOptions))).rightJustified(3, QLatin1Char('0'));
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
    const int16_t dialOptions = module1().Settings[SettingsRecord::DialOptions];
    const PowerFlags flags = PowerFlags::of(bits);
    if (flags != m_power.flags())
        qCDebug(lcPower) << "power state: mains failed" << flags.mainsFailed << "battery low"
                         << flags.batteryLow << "bypass" << flags.bypass << "UPS failed"
                         << flags.upsFailed;
    // First, so that every step below, and the window, sees this reply's state.
    m_power.update(flags);

    if (flags.mainsFailed) {
        m_countdown.setTimerEnabled(true);
        if (dialOptionSet(dialOptions, 0))
            m_dialer.arm(kMains);
        logEventOnce(kMains, TextId::AcFail, MainsFailure);
    } else {
        m_countdown.setTimerEnabled(false);
        m_countdown.resetCounters();
        m_eventArmed[kMains] = kArmed;
    }

    if (flags.batteryLow) {
        // Right after the mains block may have stopped it: this restarts its interval.
        m_countdown.setTimerEnabled(true);
        if (dialOptionSet(dialOptions, 1))
            m_dialer.arm(kBattery);
        logEventOnce(kBattery, TextId::BattLow, LowBattery);
    } else {
        m_eventArmed[kBattery] = kArmed;
    }

    if (flags.upsFailed) {
        m_countdown.setTimerEnabled(true);
        if (dialOptionSet(dialOptions, 2))
            m_dialer.arm(kUps);
        // A UPS failure has no text or code of its own.
        logEventOnce(kUps, TextId::BattLow, LowBattery);
    } else {
        m_eventArmed[kUps] = kArmed;
    }
}
