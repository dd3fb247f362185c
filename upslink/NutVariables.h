#pragma once

#include "common/UpsReading.h"

#include <QHash>
#include <QString>

// A NUT server's variables of one UPS, as LIST VAR gives them, turned into the readings the
// serial line's replies give.
namespace NutVariables {

using Variables = QHash<QString, QString>;

// input.voltage, output.voltage, ups.load, battery.charge (or, without it, battery.voltage
// by the decoder's rule), input.frequency, ups.temperature; the status words of ups.status
// and ups.beeper.status. A variable that is missing or not a number is left out.
UpsReading status(const Variables &vars);

// device.model (device.mfr without it), ups.firmware and the nominal values. A variable that is
// missing is an empty field.
UpsReading information(const Variables &vars);

// FSD in ups.status: the primary has begun the shutdown.
bool forcedShutdown(const Variables &vars);

} // namespace NutVariables
