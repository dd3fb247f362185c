/*
 * Builds a run's shared parts in member order, which is why platform, needed by the serial lines
 * and the power-off, comes first; the program folder must already be set.
 */
#include "app/RunParts.h"

#include "common/ProgramFolder.h"
#include "platform/PrivateProfile.h"
#include "schedule/ScheduleStore.h"

namespace {

// Runs inside the first member's initializer, so the tables and Windows folder are set before
// later members.
PlatformConfig loadTablesAndPlatform(const QString &configFolder)
{
    loadScheduleTables();
    PlatformConfig platform = PlatformConfig::load(programFolder(), configFolder);
    PrivateProfile::setWindowsFolder(platform.windowsFolder());
    return platform;
}

} // namespace

RunParts::RunParts(const QString &configFolder, const QString &closerPath)
    : platform(loadTablesAndPlatform(configFolder)), ups(platform), modem(platform),
      instance(programFolder()), status(state, programFolder()), closer(closerPath),
      powerOff(platform, logind)
{
    closer.setProgramFolder(programFolder());
}
