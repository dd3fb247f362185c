#pragma once

#include "common/UpsReading.h"
#include "upslink/UpsProtocol.h"

#include <QStringView>

// Turns a recognised reply into a reading. A field that is not a number leaves its value
// out of the reading, which skips only the steps that use it: their value text and needle
// keep their previous state.
namespace ReplyDecoder {

UpsReading readStatus(QStringView reply);
UpsReading readInformation(const std::array<QString, UpsProtocol::InformationFieldCount> &fields);

// Battery charge in percent from the volts per cell: 1.72 V is empty, 2.27 V full,
// linear between.
int16_t chargeFromCellVoltage(float cell);

} // namespace ReplyDecoder
