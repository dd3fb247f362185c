#pragma once

#include "common/UpsReading.h"

#include <array>
#include <cstdint>
#include <optional>

// What the network server shows of the UPS, as values: the last decoded replies, the link,
// the countdown. UpsSnapshotFeed applies each reading and each change of the countdown or
// the link, and the wiring hands it to NetworkUpsServer::update.
struct UpsSnapshot
{
    // False while the UPS link is lost (and before the first reply): the values are stale.
    bool linkUp = false;

    UpsStatusBits status;
    // The six measurements as the main window shows them; nothing until a reply carried one.
    std::array<std::optional<float>, UpsReading::MeasurementCount> values{};
    std::optional<float> batteryVoltage;
    std::optional<float> inputFaultVoltage;
    // The last information reply.
    UpsInformation information;

    // Our switch-off command has gone out.
    bool outputOff = false;
    // The power-failure countdown's remaining seconds while it runs.
    std::optional<int> countdownSeconds;
    // The UPS's switch-off delay after the switch-off command; nothing while unknown.
    std::optional<int> shutdownDelaySeconds;

    // A status reading replaces the status bits and every value it carries (a field that was
    // not a number keeps the last one); an information reading replaces the information.
    // Either shows the link up.
    void apply(const UpsReading &reading);

    // The seconds the UPS waits after the switch-off command of this UpsOffDelay setting:
    // 0 is half a minute, n is n minutes.
    static int shutdownDelayFor(int16_t upsOffDelay);
};
