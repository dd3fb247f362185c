#pragma once

#include "common/PowerState.h"
#include "common/UpsReading.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

// What the tray and the notifications show, taken at each decoded status reply.
struct DesktopStatus
{
    enum class Condition
    {
        OnMains,
        OnBattery,
        BatteryLow,
        UpsFault,
        LinkLost
    };

    bool linkUp = false;
    // As the power state has it at the reply.
    PowerFlags power;
    // The measurements in the main window's order; nothing where the reply had none.
    std::array<std::optional<float>, UpsReading::MeasurementCount> readings{};
    int countdownSeconds = -1; // seconds before the shutdown; -1 when none runs
    // The run's record files that take no records now (System.log, DateRec.rec), with why.
    struct UnwritableFile
    {
        QString name;
        QString why;
        bool operator==(const UnwritableFile &) const = default;
    };
    QList<UnwritableFile> unwritableFiles{};

    // The link was lost: the readings no longer hold. A countdown that goes on without the
    // UPS keeps its seconds; otherwise none is shown.
    void linkLost(bool countdownGoesOn);

    // The worst that holds: the link, then a UPS fault, a low battery, mains.
    Condition condition() const;

    // The state at a decoded status reply: its measurements, the power state the power-state
    // step took from it, and the countdown's seconds while it runs; no unwritable files, which no
    // reply tells.
    static DesktopStatus fromReading(const UpsReading &reading, const PowerFlags &power,
                                     std::optional<int> countdownSeconds);
};
