#include "netserver/UpsSnapshot.h"

#include "common/Colours.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"

namespace C = MainControl;

void UpsSnapshot::applyStatusBits(QStringView bits)
{
    const auto set = [bits](qsizetype i) { return i < bits.size() && bits[i] == u'1'; };
    mainsFailure = set(0);
    batteryLow = set(1);
    bypass = set(2);
    upsFailed = set(3);
    if (bits.size() >= 8) {
        selfTest = set(5);
        beeperOn = set(7);
    }
}

void UpsSnapshot::readMainState(const MainState &state)
{
    const ControlModel &controls = state.controls;
    // The link indicator turns blue at a decoded reply and red when the link is lost.
    linkUp = controls.colour(C::lblConnect) == ColourBlue;
    inputVoltage = controls.text(C::Label2[0]);
    outputVoltage = controls.text(C::Label2[1]);
    load = controls.text(C::Label2[2]);
    batteryCharge = controls.text(C::Label2[3]);
    inputFrequency = controls.text(C::Label2[4]);
    temperature = controls.text(C::Label2[5]);
    model = controls.text(C::Label7[1]);
    firmware = controls.text(C::Label7[2]);
}

int UpsSnapshot::shutdownDelayFor(int16_t upsOffDelay)
{
    return upsOffDelay <= 0 ? 30 : int(upsOffDelay) * 60;
}
