#include "app/ProgramFolderStart.h"

#include "common/ProgramFolder.h"
#include "platform/AnsiCodec.h"

#include <QDir>

#include <cstdio>

bool startInProgramFolder(const QString &folder)
{
    // Every file of ours holds GBK text; without the codec the log would fill with "?".
    if (!ansiCodecAvailableApart()) {
        std::fprintf(stderr, "kestrel-monitor: the GBK text codec is not available "
                             "(Qt was built without ICU); the program cannot keep its files\n");
        return false;
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "kestrel-monitor: cannot create the program folder %s\n",
                     qPrintable(folder));
        return false;
    }
    setProgramFolder(folder);
    return true;
}
