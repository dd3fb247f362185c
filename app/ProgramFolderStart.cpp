#include "app/ProgramFolderStart.h"

#include "common/ProgramFolder.h"
#include "platform/AnsiCodec.h"
#include "platform/JournalLine.h"

#include <QDir>

bool startInProgramFolder(const QString &folder)
{
    // Every file of ours holds GBK text; without the codec the log would fill with "?".
    if (!ansiCodecAvailableApart()) {
        writeJournalLine(Priority::Err,
                         QStringLiteral("the GBK text codec is not available (Qt was built "
                                        "without ICU); the program cannot keep its files"));
        return false;
    }
    if (!QDir().mkpath(folder)) {
        writeJournalLine(Priority::Err,
                         QStringLiteral("cannot create the program folder %1").arg(folder));
        return false;
    }
    setProgramFolder(folder);
    return true;
}
