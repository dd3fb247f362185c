#pragma once

#include "app/MainController.h"
#include "app/SingleInstance.h"
#include "app/StatusServer.h"
#include "mainmodel/MainState.h"
#include "platform/CommControl.h"
#include "platform/DBusLogindClient.h"
#include "platform/PlatformConfig.h"
#include "platform/SystemPowerOff.h"
#include "power/ProcessCloserRunner.h"
#include "power/StagedCloserRunner.h"
#include "power/StopStages.h"

#include <QString>

// What a run is built on, with or without windows: the schedule tables and platform.ini read,
// the shared state, both serial lines, the single-instance lock and the status query (both
// belong to the run, not to one load of the window), and the shutdown's last steps: the stop stages
// and the closer at `closerPath`, then the power-off through logind or the command platform.ini
// names.
struct RunParts
{
    // platform.ini is the program folder's, else the one in `configFolder`. The stop stages
    // are the executables in `stagesFolder`.
    RunParts(const QString &configFolder, const QString &closerPath, const QString &stagesFolder);
    MainController::ShutdownPlatform shutdownPlatform() { return {stagedCloser, powerOff}; }
    // What a run says once of a platform.ini it found but cannot read: why, and what each of
    // its sections falls back to. Empty when there is nothing to say.
    static QString platformFileNotice(const PlatformFile &file);

    // The run's one reading of platform.ini; every part that reads a section of it takes it here.
    const PlatformFile platformFile;
    const PlatformConfig platform;
    MainState state;
    CommControl ups;
    CommControl modem;
    SingleInstance instance;
    StatusServer status;
    ProcessCloserRunner closer;
    StopStages stages;
    // The stop stages, then the closer: the shutdown's step before the power-off.
    StagedCloserRunner stagedCloser{stages, closer};
    DBusLogindClient logind;
    SystemPowerOff powerOff;
};
