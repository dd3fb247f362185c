#include "upslink/ReplyDecoder.h"

#include "common/StringTable.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "upslink/NumberText.h"

namespace {

namespace C = MainControl;

// Below this the UPS reports half its real voltages (a 110 V model).
constexpr float kLowVoltageModel = 150;
constexpr int16_t kLoadNeedleMax = 125;
constexpr int16_t kOverloadPercent = 100;
// Volts per cell for an empty and a full battery.
constexpr float kCellEmpty = 1.72f;
constexpr float kCellFull = 2.27f;
// The needle of the output voltage when the UPS reports half its voltages.
constexpr int16_t kOutputNeedleLow = 200;

int16_t clampedRounded(float value, int16_t low, int16_t high)
{
    if (value > high)
        return high;
    if (value < low)
        return low;
    return NumberText::rounded(value);
}

// Bit 7 first: the reply's characters 39..46. Anything but "1" is clear.
UpsStatusBits statusBits(QStringView chars)
{
    const auto set = [chars](qsizetype i) { return i < chars.size() && chars[i] == u'1'; };
    UpsStatusBits b;
    b.mainsFailed = set(0);
    b.batteryLow = set(1);
    b.bypass = set(2);
    b.upsFailed = set(3);
    b.standby = set(4);
    b.selfTest = set(5);
    b.shutdownActive = set(6);
    b.beeperOn = set(7);
    return b;
}

} // namespace

ReplyDecoder::ReplyDecoder(MainState &state) : m_state(state) {}

int16_t ReplyDecoder::chargeFromCellVoltage(float cell)
{
    if (cell > kCellFull)
        return 100;
    if (cell < kCellEmpty)
        return 0;
    // The limits compare in single precision, the line is worked in double.
    return NumberText::rounded((double(cell) - 1.72) * 10000 / 55);
}

UpsReading ReplyDecoder::readStatus(QStringView reply)
{
    using namespace UpsProtocol;
    using NumberText::readSingle;
    using M = UpsReading::Measurement;

    const auto vin = readSingle(field(reply, InputVoltage));
    const auto vout = readSingle(field(reply, OutputVoltage));
    const auto load = NumberText::readInt16(field(reply, Load));
    const auto cell = readSingle(field(reply, CellVoltage));

    UpsReading r;
    r.kind = UpsReading::Kind::Status;
    if (vout) {
        r.reportsHalfVoltage = *vout < kLowVoltageModel;
        const float factor = r.reportsHalfVoltage ? 2 : 1;
        r.values[M::OutputVoltage] = *vout * factor;
        if (vin)
            r.values[M::InputVoltage] = *vin * factor;
    }
    if (load)
        r.values[M::Load] = *load;
    if (cell)
        r.values[M::BatteryCharge] = chargeFromCellVoltage(*cell);
    r.batteryVoltage = cell;
    r.inputFaultVoltage = readSingle(field(reply, FaultVoltage));
    r.values[M::InputFrequency] = readSingle(field(reply, Frequency));
    r.values[M::Temperature] = readSingle(field(reply, Temperature));
    r.status = statusBits(reply.mid(StatusBits.first - 1, 8));
    return r;
}

UpsReading
ReplyDecoder::readInformation(const std::array<QString, UpsProtocol::InformationFieldCount> &fields)
{
    UpsReading r;
    r.kind = UpsReading::Kind::Information;
    UpsInformation &i = r.information;
    i.model = fields[0];
    i.ratedPower = fields[1];
    i.version = fields[2];
    i.ratedVoltage = fields[3];
    i.batteryCount = fields[5];
    i.batteryVoltage = fields[6];
    return r;
}

void ReplyDecoder::showValue(int index, const QString &text)
{
    m_state.controls.setText(C::Label2[index], text);
}

void ReplyDecoder::showStatus(const UpsReading &reading)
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
        const auto percent = int16_t(*load);
        showValue(2, text(int(percent)));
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

void ReplyDecoder::showInformation(const UpsInformation &information)
{
    const auto &names = C::Label7;
    ControlModel &controls = m_state.controls;
    controls.setText(names[0], information.batteryCount);
    controls.setText(names[1], information.model);
    controls.setText(names[2], information.version);
    controls.setText(names[3], information.ratedVoltage + QLatin1Char('V'));
    controls.setText(names[4], information.ratedPower + QLatin1Char('W'));
    controls.setText(names[5], information.batteryVoltage + QLatin1Char('V'));
}
