/*
 * Builds the parts of a run from the platform file, and words the notice for a platform file that
 * cannot be read. The constructor finds the file, derives the platform configuration from it and
 * hands that to ups, modem and powerOff. The program folder has to be set before, since the file,
 * the locks and the status are all placed by it.
 */
#include "app/RunParts.h"

#include "common/ProgramFolder.h"
#include "history/HistoryConfig.h"
#include "platform/PrivateProfile.h"
#include "schedule/ScheduleStore.h"

#include <QDir>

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

QString RunParts::platformFileNotice(const PlatformFile &file)
{
    if (file.problem().isEmpty())
        return QString();
    // Built from the folder alone, without the file's contents, so the notice names the defaults
    // as the code has them.
    const PlatformConfig defaults(file.programFolder());
    const HistoryConfig history;
    QString notice =
        QStringLiteral("Platform file %1 unreadable (%2): every section falls back to its "
                       "default: COM1 to COM4 are %3 to %4, SaverApp.INI is looked for in the "
                       "program folder, the power-off goes through logind, the UPS is read on "
                       "its serial line, no network server listens, and the history keeps %5 h "
                       "of replies and %6 days of minutes")
            .arg(QDir::toNativeSeparators(file.path()), file.problem(), defaults.devicePath(1),
                 defaults.devicePath(4))
            .arg(history.rawHours)
            .arg(history.minuteDays);
    if (!file.unreadPath().isEmpty())
        notice += QStringLiteral("; %1 is not read while that one exists")
                      .arg(QDir::toNativeSeparators(file.unreadPath()));
    return notice;
}

// Members are initialised in the order the class declares them, whatever this list says:
// platformFile has to come before platform, and platform before ups, modem and powerOff, which are
// built from it.
RunParts::RunParts(const QString &configFolder, const QString &closerPath,
                   const QString &stagesFolder)
    : platformFile(PlatformFile::find(programFolder(), configFolder)),
      platform(loadTablesAndPlatform(platformFile)), ups(platform), modem(platform),
      instance(programFolder(), userLockPath()), status(state, programFolder()), closer(closerPath),
      stages(stagesFolder), powerOff(platform, logind)
{
    closer.setProgramFolder(programFolder());
}
