#include "app/RunParts.h"

#include "common/ProgramFolder.h"
#include "platform/PrivateProfile.h"
#include "schedule/ScheduleStore.h"

namespace {

PlatformConfig loadTablesAndPlatform(const PlatformFile &file)
{
    loadScheduleTables();
    PlatformConfig platform = PlatformConfig::from(file);
    PrivateProfile::setWindowsFolder(platform.windowsFolder());
    return platform;
}

// Only in a folder nobody else can put a file of theirs into.
QString userLockPath()
{
    const StatusSocketPlace place = statusSocketPlace(programFolder());
    return place.error.isEmpty() ? place.lockPath : QString();
}

} // namespace

RunParts::RunParts(const QString &configFolder, const QString &closerPath)
    : platformFile(PlatformFile::find(programFolder(), configFolder)),
      platform(loadTablesAndPlatform(platformFile)), ups(platform), modem(platform),
      instance(programFolder(), userLockPath()), status(state, programFolder()), closer(closerPath),
      powerOff(platform, logind)
{
    closer.setProgramFolder(programFolder());
}
