// platform.ini of arbitrary bytes, read by every reader of its sections as a run reads it:
// nothing may crash, every value stays within what its reader allows, and whatever is wrong
// is named in one line each that the log can hold.
#include "support/FuzzCheck.h"
#include "support/FuzzScratch.h"

#include "history/HistoryConfig.h"
#include "netserver/NetworkServerConfig.h"
#include "platform/AnsiCodec.h"
#include "platform/PlatformConfig.h"
#include "platform/PlatformFile.h"
#include "upslink/UpsSourceConfig.h"

#include <QDir>
#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

namespace {

// What a value of the file can hold at most: 4 KiB less its ending, in GBK.
constexpr qsizetype MaxValueBytes = 4095;

bool isPlainName(const QString &name, int longest)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return name.size() <= longest && plain.match(name).hasMatch();
}

// One sentence for one log line each.
void checkProblems(const QStringList &problems)
{
    for (const QString &problem : problems)
        fuzzRequire(!problem.isEmpty() && !problem.contains(u'\n'));
}

// Quoting each word again and splitting the result gives the same words: nothing of the
// command line was lost or merged in its split.
void checkCommandSplit(const PlatformConfig &config)
{
    const QStringList argv = config.shutdownCommandArgv();
    fuzzRequire(argv.isEmpty() || !config.shutdownCommand().isEmpty());
    QStringList quoted;
    for (QString word : argv) {
        word.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        quoted << u'"' + word + u'"';
    }
    fuzzRequire(PlatformConfig::splitCommandLine(quoted.join(u' ')) == argv);
}

void checkPlatform(const PlatformFile &file, const QString &folder)
{
    const PlatformConfig config = PlatformConfig::from(file);
    for (int port = 1; port <= 16; ++port)
        fuzzRequire(toAnsi(config.devicePath(port)).size() <= MaxValueBytes);
    const QString windows = config.windowsFolder();
    fuzzRequire(QDir::isAbsolutePath(windows) && QDir::cleanPath(windows) == windows);
    if (file.section(QStringLiteral("Folders")).value(QStringLiteral("Windows")).isEmpty())
        fuzzRequire(windows == folder);
    fuzzRequire(toAnsi(config.shutdownCommand()).size() <= MaxValueBytes);
    checkCommandSplit(config);
}

void checkUpsSource(const PlatformFile &file)
{
    const UpsSourceConfig ups = UpsSourceConfig::from(file);
    checkProblems(ups.problems);
    // The serial line carries no NUT login.
    if (!ups.followsNut()) {
        fuzzRequire(ups.host.isEmpty() && ups.user.isEmpty() && ups.certPath.isEmpty());
        return;
    }
    fuzzRequire(isPlainName(ups.upsName, 64) && !ups.host.isEmpty() && ups.host.size() <= 253);
    fuzzRequire(ups.port > 0 && ups.localSocket.isEmpty());
    fuzzRequire(ups.certPath.isEmpty() || QDir::isAbsolutePath(ups.certPath));
    // A login without a user is refused by every server: it must be named.
    fuzzRequire(!ups.user.isEmpty() || !ups.problems.isEmpty());
}

void checkNetworkServer(const PlatformFile &file)
{
    const NetworkServerConfig net = NetworkServerConfig::from(file);
    checkProblems(net.problems);
    for (qsizetype i = 0; i < net.listen.size(); ++i) {
        fuzzRequire(!net.listen[i].address.isNull());
        fuzzRequire(!net.listen.mid(i + 1).contains(net.listen[i]));
    }
    fuzzRequire(isPlainName(net.upsName, 64));
    fuzzRequire(net.hostSync.count() >= 0 && net.hostSync.count() <= 3600);
    fuzzRequire(!net.description.isEmpty() && toAnsi(net.description).size() <= MaxValueBytes);
    const QStringList rights = NetworkServerConfig::rightNames();
    for (auto it = net.users.cbegin(); it != net.users.cend(); ++it) {
        fuzzRequire(isPlainName(it.key(), 64) && !it->password.isEmpty());
        if (it->rights) {
            for (const QString &right : *it->rights)
                fuzzRequire(rights.contains(right));
        }
    }
    fuzzRequire(!net.requireTls || net.tlsConfigured() || !net.problems.isEmpty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString folder = fuzzScratchFolder();
    putFuzzFile(folder + QStringLiteral("/platform.ini"), bytes);
    const PlatformFile file = PlatformFile::find(folder);
    fuzzRequire(!file.path().isEmpty());

    for (const QString &name : {QStringLiteral("Ports"), QStringLiteral("Network"),
                                QStringLiteral("NetworkUsers"), QStringLiteral("Ups")}) {
        const PlatformSection section = file.section(name);
        for (const QString &key : section.keys())
            fuzzRequire(toAnsi(section.value(key)).size() <= MaxValueBytes);
    }
    checkPlatform(file, folder);
    checkUpsSource(file);
    checkNetworkServer(file);
    const HistoryConfig history = HistoryConfig::from(file);
    fuzzRequire(history.rawHours > 0 && history.minuteDays > 0);
    return 0;
}
