#pragma once

#include "common/PowerState.h"
#include "common/UpsReading.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

// What the run knows of the battery beyond the replies: its install date, the runtime its
// discharges have shown, its last self-test.
struct UpsBatteryFacts
{
    enum class TestResult
    {
        None, // no test recorded
        InProgress,
        Passed,
        Warning,
        Error,
        Aborted,
    };

    QString date;               // yyyy-MM-dd; empty while not set
    std::optional<int> runtime; // measured seconds left; nothing until measured
    TestResult testResult = TestResult::None;
    QString testDate; // yyyy-MM-dd of the last test

    // ups.test.result as the network tools word it: "Done and passed", "In progress", ...
    static QString testResultText(TestResult result);

    friend bool operator==(const UpsBatteryFacts &, const UpsBatteryFacts &) = default;
};

// What the network server shows of the UPS, as values: the last decoded replies, the power
// state, the link, the countdown. UpsSnapshotFeed applies each reading and each change of the
// countdown or the link, and the wiring hands it to NetworkUpsServer::update.
struct UpsSnapshot
{
    // False while the UPS link is not connected (lost, or searching before the first reply
    // on the line now open): the values are stale.
    bool linkUp = false;

    // How mains, the battery, the bypass and the UPS stand, as the power state has them.
    PowerFlags power;
    // The last status reply's other bits.
    bool selfTest = false;       // a self-test runs
    bool shutdownActive = false; // the UPS's own switch-off is pending
    std::optional<bool> beeperOn;
    // The six measurements as the main window shows them; nothing until a reply carried one.
    std::array<std::optional<float>, UpsReading::MeasurementCount> values{};
    std::optional<float> batteryVoltage;
    std::optional<float> inputFaultVoltage;
    // The last information reply.
    UpsInformation information;
    UpsBatteryFacts battery;

    // Our switch-off command has gone out.
    bool outputOff = false;
    // The power-failure countdown's remaining seconds while it runs.
    std::optional<int> countdownSeconds;
    // The UPS's switch-off delay after the switch-off command; nothing while unknown.
    std::optional<int> shutdownDelaySeconds;

    // A status reading replaces the power state (the power-state step's of that reading), the
    // other status bits and every value it carries (a field that was not a number keeps the
    // last one); an information reading replaces the information.
    void apply(const UpsReading &reading, const PowerFlags &power);

    // The seconds the UPS waits after the switch-off command of this UpsOffDelay setting:
    // 0 is half a minute, n is n minutes.
    static int shutdownDelayFor(int16_t upsOffDelay);
};
