/*
 * Decodes the two reply forms into readings. A status reply is cut by fixed character positions,
 * its numbers are parsed, and voltages are scaled where the UPS reports halves; an information
 * reply arrives already split into fields and is only assigned. The length and form of a reply are
 * checked beforehand by UpsProtocol, not here. The charge rule also serves the NUT variables, so
 * both sources give the same percentage for the same cell voltage.
 */
#include "upslink/ReplyDecoder.h"

#include "upslink/NumberText.h"

namespace {

// Below this the UPS reports half its real voltages (a 110 V model).
constexpr float kLowVoltageModel = 150;
// Volts per cell for an empty and a full battery.
constexpr float kCellEmpty = 1.72f;
constexpr float kCellFull = 2.27f;
// Bit 7 first: the reply's characters 39..46. Anything but "1" is clear.
UpsStatusBits statusBits(QStringView chars)
{
    // The size check makes a position past the end read as clear instead of indexing outside the
    // view.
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

namespace ReplyDecoder {

int16_t chargeFromCellVoltage(float cell)
{
    // Both limits are exclusive, so 1.72 and 2.27 themselves go through the line below. 10000 / 55
    // is 100 percent over the 0.55 V between them: 2.0 V gives 0.28 * 10000 / 55, about 51.
    if (cell > kCellFull)
        return 100;
    if (cell < kCellEmpty)
        return 0;
    // The limits compare in single precision, the line is worked in double.
    return NumberText::rounded((double(cell) - 1.72) * 10000 / 55);
}

UpsReading readStatus(QStringView reply)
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
    // The output voltage decides the scale for both voltages: an output of 110.0 is stored as 220.
    // Without it the scale is unknown, so the input voltage is left out too.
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
    // Kept as reported, in volts per cell; neither this nor the fault voltage is doubled.
    r.batteryVoltage = cell;
    r.inputFaultVoltage = readSingle(field(reply, FaultVoltage));
    r.values[M::InputFrequency] = readSingle(field(reply, Frequency));
    r.values[M::Temperature] = readSingle(field(reply, Temperature));
    // The length is given as 8 because the StatusBits span covers only the upper four bits.
    r.status = statusBits(reply.mid(StatusBits.first - 1, 8));
    return r;
}

UpsReading readInformation(const std::array<QString, UpsProtocol::InformationFieldCount> &fields)
{
    UpsReading r;
    r.kind = UpsReading::Kind::Information;
    UpsInformation &i = r.information;
    i.model = fields[0];
    i.ratedPower = fields[1];
    i.version = fields[2];
    i.ratedVoltage = fields[3];
    i.ratedFrequency = fields[4];
    i.batteryCount = fields[5];
    i.batteryVoltage = fields[6];
    return r;
}

} // namespace ReplyDecoder
