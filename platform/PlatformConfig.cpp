/*
 * Builds the platform settings from built-in defaults and an optional platform.ini, and splits the
 * shutdown command into arguments. load starts from the constructor's defaults and overlays what
 * the one file chosen by filePath holds; a file in the program folder hides the installed one, and
 * the two are never merged. The command is kept as text and split on each request, so a malformed
 * one shows only then, as an empty list.
 */
#include "platform/PlatformConfig.h"

#include "platform/PrivateProfile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Paths can be long; commands too.
constexpr int kValueCapacity = 4096;

QString profileValue(const QString &section, const QString &key, const QString &file, bool *present)
{
    // A key that is absent reads as this marker; no real value holds a NUL.
    const QString absent(QChar(u'\0'));
    const QString value = PrivateProfile::read(section, key, absent, kValueCapacity, file);
    *present = value != absent;
    return *present ? value : QString();
}

} // namespace

PlatformConfig::PlatformConfig(const QString &programFolder) : m_windowsFolder(programFolder)
{
    // COM1 to COM4 become /dev/ttyS0 to /dev/ttyS3, and stay so unless the file has a key for that
    // port.
    for (int n = 1; n <= 4; ++n)
        m_ports.insert(n, QStringLiteral("/dev/ttyS%1").arg(n - 1));
}

QString PlatformConfig::filePath(const QString &programFolder, const QString &installationFolder)
{
    const QString name = QStringLiteral("platform.ini");
    const QString own = QDir(programFolder).filePath(name);
    if (QFileInfo::exists(own))
        return own;
    if (installationFolder.isEmpty())
        return QString();
    const QString installed = QDir(installationFolder).filePath(name);
    return QFileInfo::exists(installed) ? installed : QString();
}

PlatformConfig PlatformConfig::load(const QString &programFolder, const QString &installationFolder)
{
    PlatformConfig config(programFolder);
    const QString file = filePath(programFolder, installationFolder);
    if (file.isEmpty())
        return config;
    bool present = false;

    for (const QString &key : PrivateProfile::keys(QStringLiteral("Ports"), file)) {
        if (!key.startsWith(QLatin1String("com"), Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const int n = key.mid(3).toInt(&ok);
        // toInt accepts a plus sign, so it is refused separately: "COM3" gives 3, while "com+3"
        // and "com0" are skipped.
        if (!ok || n < 1 || key.mid(3).startsWith(u'+'))
            continue;
        // An empty value removes the port, which is how a file can take away a built-in one.
        config.setDevicePath(n, profileValue(QStringLiteral("Ports"), key, file, &present));
    }

    const QString windows =
        profileValue(QStringLiteral("Folders"), QStringLiteral("Windows"), file, &present);
    // A relative folder counts from the program folder, not from the current directory; an
    // absolute one is kept.
    if (present && !windows.isEmpty())
        config.m_windowsFolder = QDir::cleanPath(QDir(programFolder).absoluteFilePath(windows));

    config.m_shutdownCommand =
        profileValue(QStringLiteral("Shutdown"), QStringLiteral("Command"), file, &present);
    return config;
}

QString PlatformConfig::devicePath(int comPort) const
{
    return m_ports.value(comPort);
}

void PlatformConfig::setDevicePath(int comPort, const QString &path)
{
    if (path.isEmpty())
        m_ports.remove(comPort);
    else
        m_ports.insert(comPort, path);
}

QStringList PlatformConfig::shutdownCommandArgv() const
{
    return splitCommandLine(m_shutdownCommand);
}

// Splits at blanks and tabs outside quotes, one character at a time. Quoted and plain pieces that
// touch form one word: a'b c'd gives "ab cd".
QStringList PlatformConfig::splitCommandLine(const QString &commandLine)
{
    QStringList words;
    QString word;
    bool inWord = false;
    enum
    {
        Plain,
        Single,
        Double
    } quote = Plain;

    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine[i];
        switch (quote) {
        case Single:
            if (c == u'\'')
                quote = Plain;
            else
                word += c;
            break;
        case Double:
            if (c == u'"') {
                quote = Plain;
            } else if (c == u'\\' && i + 1 < commandLine.size() &&
                       (commandLine[i + 1] == u'"' || commandLine[i + 1] == u'\\')) {
                // Inside double quotes a backslash escapes only a quote or another backslash, and
                // is kept as text before anything else. Advancing i stops an escaped quote from
                // ending the string.
                word += commandLine[++i];
            } else {
                word += c;
            }
            break;
        case Plain:
            if (c == u' ' || c == u'\t') {
                if (inWord)
                    words.append(word);
                word.clear();
                inWord = false;
                break;
            }
            // Set before the quote is looked at, so that '' still yields an empty argument.
            inWord = true;
            if (c == u'\'') {
                quote = Single;
            } else if (c == u'"') {
                quote = Double;
            } else if (c == u'\\') {
                // A final backslash has nothing to escape, so the whole line is refused instead of
                // running a shortened command.
                if (i + 1 == commandLine.size())
                    return {};
                word += commandLine[++i];
            } else {
                word += c;
            }
            break;
        }
    }
    if (quote != Plain)
        return {};
    if (inWord)
        words.append(word);
    return words;
}
