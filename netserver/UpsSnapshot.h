#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

class MainState;

// What the network server shows of the UPS, as the main window shows it. The coordinator
// fills it at each decoded reply and at each change of the countdown or the link, then
// hands it to NetworkUpsServer::update.
struct UpsSnapshot
{
    // False while the UPS link is lost (and before the first reply): the values are stale.
    bool linkUp = false;

    // Status bits 7..4 of the status reply.
    bool mainsFailure = false;
    bool batteryLow = false;
    bool bypass = false;
    bool upsFailed = false;
    // A self-test runs: from status bit 2 when known, or set by the coordinator.
    bool selfTest = false;
    // The UPS output is switched off.
    bool outputOff = false;
    // Status bit 0; nothing while unknown (the reply's low bits are not decoded).
    std::optional<bool> beeperOn;

    // The value texts of the main window, as shown (empty: not served).
    QString inputVoltage;
    QString outputVoltage;
    QString load;
    QString batteryCharge;
    QString inputFrequency;
    QString temperature;

    // The information reply's model and version.
    QString model;
    QString firmware;

    // The power-failure countdown's remaining seconds while it runs.
    std::optional<int> countdownSeconds;
    // The UPS's switch-off delay after the switch-off command; nothing while unknown.
    std::optional<int> shutdownDelaySeconds;

    // The status bits as the reply carries them, bit 7 first: four characters (bits 7..4)
    // or eight (bits 7..0, of which bit 2 is the self-test and bit 0 the beeper). "1" is set.
    void applyStatusBits(QStringView bits);

    // The six value texts, the model and version texts and the link indicator of the main
    // window's state.
    void readMainState(const MainState &state);

    // The seconds the UPS waits after the switch-off command of this UpsOffDelay setting:
    // 0 is half a minute, n is n minutes.
    static int shutdownDelayFor(int16_t upsOffDelay);
};
