#pragma once

#include "common/Module1.h"
#include "upslink/UpsProtocol.h"

#include <QString>

// The switch-off the run's settings would send the UPS now, as the line spells it.
inline QString switchOffText()
{
    return UpsProtocol::commandText(
        UpsCommand::switchOff(module1().Settings[SettingsRecord::UpsOffDelay]));
}
