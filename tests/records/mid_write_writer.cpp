// Writes with the program's own writers, one round each time the test says "go", and says when
// each round is written. The test kills it with SIGKILL, between rounds or inside one, and looks
// at what is left.
#include "MidWriteFiles.h"

#include "config/SettingsFile.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateProfile.h"
#include "records/AppendRecord.h"

#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mid_write_writer FOLDER\n");
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    const QString atomic = folder + QStringLiteral("/atomic.bin");
    const QString settings = folder + QStringLiteral("/Kestrel.ini");
    const QString profile = folder + QStringLiteral("/systimer.ini");
    const QString log = folder + QStringLiteral("/System.log");
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char go[16];
    for (qint64 round = 0; std::fgets(go, sizeof go, stdin); ++round) {
        const int version = int(round % 2);
        replaceFileAtomically(atomic, MidWriteFiles::atomicVersion(version));
        writeSettingsFile(settings, MidWriteFiles::settingsVersion(version));
        PrivateProfile::write(QStringLiteral("Timer"), QStringLiteral("Weekly"),
                              MidWriteFiles::profileValue(version), profile);
        appendRecord(log, MidWriteFiles::logRecord(round));
        std::printf("wrote %lld\n", static_cast<long long>(round));
        std::fflush(stdout);
    }
    return 0;
}
