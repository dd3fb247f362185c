#include "upslink/ReplyDecoder.h"

#include "common/StringTable.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "upslink/NumberText.h"

namespace {

namespace C = MainControl;

constexpr int kOverloadTextId = 23;
// Below this the UPS reports half its real voltages (a 110 V model).
constexpr float kLowVoltageModel = 150;
constexpr int16_t kLoadNeedleMax = 125;
constexpr int16_t kOverloadPercent = 100;
// Volts per cell for an empty and a full battery.
constexpr float kCellEmpty = 1.72f;
constexpr float kCellFull = 2.27f;

int16_t clampedRounded(float value, int16_t low, int16_t high)
{
    if (value > high)
        return high;
    if (value < low)
        return low;
    return NumberText::rounded(value);
}

} // namespace

ReplyDecoder::ReplyDecoder(MainState &state) : m_state(state) {}

void ReplyDecoder::showValue(int index, const QString &text)
{
    m_state.controls.setText(C::Label2[index], text);
}

void ReplyDecoder::applyStatus(QStringView reply)
{
    using namespace UpsProtocol;
    using NumberText::readSingle;
    using NumberText::text;

    const auto vin = readSingle(field(reply, InputVoltage));
    const auto vout = readSingle(field(reply, OutputVoltage));
    const auto load = NumberText::readInt16(field(reply, Load));
    const auto freq = readSingle(field(reply, Frequency));
    const auto cell = readSingle(field(reply, CellVoltage));
    const auto temp = readSingle(field(reply, Temperature));
    Needles &needles = m_state.needles;

    if (vin && vout) {
        const float shown = *vout < kLowVoltageModel ? *vin * 2 : *vin;
        showValue(0, text(shown));
        needles.SetNeedle(0, clampedRounded(shown, 200, 250));
    }
    if (vout) {
        showValue(1, text(*vout < kLowVoltageModel ? *vout * 2 : *vout));
        // From the reported voltage itself: a 110 V model's needle rests at 200.
        needles.SetNeedle(1, clampedRounded(*vout, 200, 250));
    }
    if (load) {
        showValue(2, text(int(*load)));
        needles.SetNeedle(2, std::min(*load, kLoadNeedleMax));
        if (*load >= kOverloadPercent) {
            m_state.controls.setText(C::lblAlert[2], LoadText(kOverloadTextId));
            m_state.controls.setVisible(C::lblAlert[2], true);
        } else {
            m_state.controls.setVisible(C::lblAlert[2], false);
        }
    }
    if (cell) {
        int16_t percent = 0;
        if (*cell > kCellFull)
            percent = 100;
        else if (*cell < kCellEmpty)
            percent = 0;
        else // the limits compare in single precision, the line is worked in double
            percent = NumberText::rounded((double(*cell) - 1.72) * 10000 / 55);
        showValue(3, text(int(percent)));
        needles.SetNeedle(3, percent);
    }
    if (freq) {
        showValue(4, text(*freq));
        needles.SetNeedle(4, clampedRounded(*freq, 30, 80));
    }
    if (temp) {
        showValue(5, text(*temp));
        needles.SetNeedle(5, clampedRounded(*temp, 0, 75));
    }
}

void ReplyDecoder::applyInformation(
    const std::array<QString, UpsProtocol::InformationFieldCount> &fields)
{
    const auto &names = C::Label7;
    ControlModel &controls = m_state.controls;
    controls.setText(names[0], fields[5]);
    controls.setText(names[1], fields[0]);
    controls.setText(names[2], fields[2]);
    controls.setText(names[3], fields[3] + QLatin1Char('V'));
    controls.setText(names[4], fields[1] + QLatin1Char('W'));
    controls.setText(names[5], fields[6] + QLatin1Char('V'));
}
