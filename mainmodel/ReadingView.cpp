/*
 * Spreads one decoded reading over the window's texts and needles, split by the reading's kind.
 * For a status reply, each measurement that is present is written and each absent one leaves its
 * text and needle as they were. Indices 0 to 5 mean the same in Label2 and in the needles, and a
 * text change makes MainState copy all six texts to the bar labels. An information reply fills
 * Label7 and moves no needle.
 */
#include "mainmodel/ReadingView.h"

#include "common/StringTable.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "upslink/NumberText.h"

namespace {

namespace C = MainControl;

constexpr int16_t kLoadNeedleMax = 125;
constexpr int16_t kOverloadPercent = 100;
// The needle of the output voltage when the UPS reports half its voltages.
constexpr int16_t kOutputNeedleLow = 200;

// Limits come before rounding, so a value far outside the range does not reach the conversion:
// with 200 to 250, 262.4 gives 250 and 180 gives 200.
int16_t clampedRounded(float value, int16_t low, int16_t high)
{
    if (value > high)
        return high;
    if (value < low)
        return low;
    return NumberText::rounded(value);
}

} // namespace

ReadingView::ReadingView(MainState &state, QObject *parent) : QObject(parent), m_state(state) {}

void ReadingView::show(const UpsReading &reading)
{
    if (reading.kind == UpsReading::Kind::Information)
        showInformation(reading.information);
    else
        showStatus(reading);
}

void ReadingView::showValue(int index, const QString &text)
{
    m_state.controls.setText(C::Label2[index], text);
}

void ReadingView::showStatus(const UpsReading &reading)
{
    using M = UpsReading::Measurement;
    using NumberText::text;
    Needles &needles = m_state.needles;

    if (const auto vin = reading.value(M::InputVoltage)) {
        showValue(0, text(*vin));
        needles.SetNeedle(0, clampedRounded(*vin, 200, 250));
    }
    if (const auto vout = reading.value(M::OutputVoltage)) {
        showValue(1, text(*vout));
        // From the reported voltage itself: a 110 V model's needle rests at 200.
        needles.SetNeedle(1, reading.reportsHalfVoltage ? kOutputNeedleLow
                                                        : clampedRounded(*vout, 200, 250));
    }
    if (const auto load = reading.value(M::Load)) {
        // Drops any fraction, so 99.9 counts as 99 and raises no overload warning.
        const auto percent = int16_t(*load);
        showValue(2, text(int(percent)));
        // Only the needle is limited: a load of 140 shows as 140 with the needle at 125.
        needles.SetNeedle(2, std::min(percent, kLoadNeedleMax));
        if (percent >= kOverloadPercent) {
            m_state.controls.setText(C::lblAlert[2], LoadText(TextId::WarningOverload));
            m_state.controls.setVisible(C::lblAlert[2], true);
        } else {
            m_state.controls.setVisible(C::lblAlert[2], false);
        }
    }
    if (const auto charge = reading.value(M::BatteryCharge)) {
        const auto percent = int16_t(*charge);
        showValue(3, text(int(percent)));
        needles.SetNeedle(3, percent);
    }
    if (const auto freq = reading.value(M::InputFrequency)) {
        showValue(4, text(*freq));
        needles.SetNeedle(4, clampedRounded(*freq, 30, 80));
    }
    if (const auto temp = reading.value(M::Temperature)) {
        showValue(5, text(*temp));
        needles.SetNeedle(5, clampedRounded(*temp, 0, 75));
    }
}

void ReadingView::showInformation(const UpsInformation &information)
{
    const auto &names = C::Label7;
    ControlModel &controls = m_state.controls;
    controls.setText(names[0], information.batteryCount);
    controls.setText(names[1], information.model);
    controls.setText(names[2], information.version);
    // The unit is added to the text as it came, so an empty value shows just "V".
    controls.setText(names[3], information.ratedVoltage + QLatin1Char('V'));
    controls.setText(names[4], information.ratedPower + QLatin1Char('W'));
    controls.setText(names[5], information.batteryVoltage + QLatin1Char('V'));
}
