#include "power/PowerStateDetector.h"

#include "common/Colours.h"
#include "common/Module1.h"
#include "common/StringTable.h"
#include "dialer/Dialer.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "power/Countdown.h"
#include "records/DateRecord.h"
#include "records/EventLog.h"

namespace {

namespace C = MainControl;

// String table ids.

// EventArmed items and DialReason values.
constexpr int kMains = 1;
constexpr int kBattery = 2;
constexpr int kUps = 3;

// EventArmed holds -1 for True, as the form variable always has.
constexpr int16_t kArmed = -1;

} // namespace

PowerStateDetector::PowerStateDetector(MainState &state, Countdown &countdown, Dialer &dialer,
                                       QObject *parent)
    : QObject(parent), m_state(state), m_countdown(countdown), m_dialer(dialer)
{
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

void PowerStateDetector::armDial(uint8_t reason)
{
    m_state.DialReason = reason;
    m_dialer.setTimerEnabled(true);
}

void PowerStateDetector::logEventOnce(int event, TextId textId, int16_t recordCode)
{
    if (m_state.EventArmed[event] == 0)
        return;
    WriteLog(LoadText(textId));
    WriteDateRecord(recordCode);
    m_state.EventArmed[event] = 0;
}

void PowerStateDetector::replyDecoded(const UpsReading &reading)
{
    if (reading.kind == UpsReading::Kind::Status)
        powerStateStep(reading.status);
}

void PowerStateDetector::powerStateStep(const UpsStatusBits &bits)
{
    ControlModel &c = m_state.controls;
    const int16_t dialOptions = module1().Settings[SettingsRecord::DialOptions];

    if (bits.mainsFailed) {
        c.setText(C::lblAc, LoadText(TextId::Fail));
        c.setColour(C::lblAc, ColourRed);
        m_countdown.setTimerEnabled(true);
        if (dialOptionSet(dialOptions, 0))
            armDial(kMains);
        logEventOnce(kMains, TextId::AcFail, MainsFailure);
    } else {
        c.setText(C::lblAc, LoadText(TextId::Normal));
        c.setColour(C::lblAc, ColourBlue);
        m_countdown.setTimerEnabled(false);
        c.setText(C::Label13, LoadText(TextId::Ready));
        m_state.CountdownTick = 0;
        m_state.AlertTick = 0;
        m_state.EventArmed[kMains] = kArmed;
    }

    if (bits.batteryLow) {
        c.setText(C::lblBatt, LoadText(TextId::Low));
        c.setColour(C::lblBatt, ColourRed);
        // Right after the mains block may have stopped it: this restarts its interval.
        m_countdown.setTimerEnabled(true);
        if (dialOptionSet(dialOptions, 1))
            armDial(kBattery);
        logEventOnce(kBattery, TextId::BattLow, LowBattery);
    } else {
        c.setText(C::lblBatt, LoadText(TextId::Normal));
        c.setColour(C::lblBatt, ColourBlue);
        m_state.EventArmed[kBattery] = kArmed;
    }

    if (bits.bypass) {
        c.setText(C::lblBattIn, LoadText(TextId::ByPass));
        c.setColour(C::lblBattIn, ColourRed);
    } else {
        c.setText(C::lblBattIn, LoadText(TextId::OnLine));
        c.setColour(C::lblBattIn, ColourBlue);
    }

    if (bits.upsFailed) {
        c.setText(C::lblUps, LoadText(TextId::Fail));
        c.setColour(C::lblUps, ColourRed);
        m_countdown.setTimerEnabled(true);
        if (dialOptionSet(dialOptions, 2))
            armDial(kUps);
        // A UPS failure has no text or code of its own.
        logEventOnce(kUps, TextId::BattLow, LowBattery);
    } else {
        c.setText(C::lblUps, LoadText(TextId::Normal));
        c.setColour(C::lblUps, ColourBlue);
        m_state.EventArmed[kUps] = kArmed;
    }
}

void PowerStateDetector::refreshWarningLine1()
{
    ControlModel &c = m_state.controls;
    const ControlName &line = C::lblAlert[1];
    if (c.colour(C::lblBattIn) == ColourRed) {
        c.setText(line, LoadText(TextId::WarningByPass));
        c.setVisible(line, true);
    } else if (c.colour(C::lblAc) == ColourRed) {
        c.setVisible(line, true);
        c.setText(line, LoadText(TextId::WarningAcFail));
    } else {
        c.setVisible(line, false);
    }
}
