/*
 * Holds the platform's settings: serial device paths, the Windows folder, the shutdown command and
 * action, and the on-battery delay. The constructor sets defaults, and from() lays the file's
 * values over them section by section. A bad action or delay leaves its default in place and
 * records a problem text, so loading never fails. The shutdown command is kept as text and split
 * into words only when asked for.
 */
#include "platform/PlatformConfig.h"

#include <algorithm>

PlatformConfig::PlatformConfig(const QString &programFolder) : m_windowsFolder(programFolder)
{
    // COM1 is /dev/ttyS0 and COM4 is /dev/ttyS3.
    for (int n = 1; n <= 4; ++n)
        m_ports.insert(n, QStringLiteral("/dev/ttyS%1").arg(n - 1));
}

PlatformConfig PlatformConfig::from(const PlatformFile &file)
{
    PlatformConfig config(file.programFolder());
    if (!file.problem().isEmpty())
        config.m_unreadableFile = file.path();
    const PlatformSection ports = file.section(QStringLiteral("Ports"));
    for (const QString &key : ports.keys()) {
        if (!key.startsWith(QLatin1String("com"), Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const int n = key.mid(3).toInt(&ok);
        // toInt accepts a leading plus, so "COM+1" has to be refused separately. "COM10" gives 10,
        // while "COM0" and "COMx" are skipped.
        if (!ok || n < 1 || key.mid(3).startsWith(u'+'))
            continue;
        // An empty value removes the entry, so a default port can be switched off; ports the file
        // does not name keep their defaults.
        config.setDevicePath(n, ports.value(key));
    }

    const QString windows = file.section(QStringLiteral("Folders")).path(QStringLiteral("Windows"));
    if (!windows.isEmpty())
        config.m_windowsFolder = windows;

    const PlatformSection shutdown = file.section(QStringLiteral("Shutdown"));
    config.m_shutdownCommand = shutdown.value(QStringLiteral("Command"));
    const QString action = shutdown.value(QStringLiteral("Action"));
    // A missing or empty Action keeps the default and is not a problem.
    if (!action.isEmpty()) {
        if (const std::optional<ShutdownAction> known = shutdownActionFromKey(action))
            config.m_shutdownAction = *known;
        else
            // A typing slip must not leave the machine running on a battery: it powers off.
            config.m_shutdownActionProblem =
                QStringLiteral("[Shutdown] Action=%1 in %2 is none of poweroff, hibernate, "
                               "hybrid-sleep and suspend-then-hibernate: the computer is powered "
                               "off")
                    .arg(action, shutdown.file());
    }

    const PlatformSection protection = file.section(QStringLiteral("Protection"));
    const QString delay = protection.value(QStringLiteral("OnBatteryDelaySec"));
    if (!delay.isEmpty()) {
        bool ok = false;
        const int seconds = delay.toInt(&ok);
        // Digits only: "+5" and " 5" are typing slips as much as "5s".
        const bool digits =
            std::all_of(delay.cbegin(), delay.cend(), [](QChar c) { return c.isDigit(); });
        // The digits test also keeps out negative numbers: "-5" converts but has a minus sign. A
        // number too large for an int leaves ok false.
        if (ok && digits && seconds <= MaxOnBatteryDelaySec)
            config.m_onBatteryDelay = std::chrono::seconds(seconds);
        else
            config.m_onBatteryDelayProblem =
                QStringLiteral("[Protection] OnBatteryDelaySec=%1 in %2 is not a whole number of "
                               "seconds from 0 to %3: mains failures are acted on at once")
                    .arg(delay, protection.file())
                    .arg(MaxOnBatteryDelaySec);
    }
    return config;
}

QString PlatformConfig::devicePath(int comPort) const
{
    // Gives an empty string for a number without a device.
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
    // An empty list means either that no command is set or that its quoting is broken.
    return splitCommandLine(m_shutdownCommand);
}

// Splits in the manner of a shell, without expanding anything: sh -c "a b" gives the three words
// sh, -c and a b. Quotes may open in mid-word, so a"b c"d is the one word ab cd.
QStringList PlatformConfig::splitCommandLine(const QString &commandLine)
{
    QStringList words;
    QString word;
    // Tells an empty quoted word from no word at all: '' yields one empty argument, while a run of
    // blanks yields none.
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
            // Between single quotes a backslash is an ordinary character; only the next single
            // quote ends the stretch.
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
                // In double quotes a backslash escapes only a double quote or another backslash;
                // before anything else it stays in the word.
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
            inWord = true;
            if (c == u'\'') {
                quote = Single;
            } else if (c == u'"') {
                quote = Double;
            } else if (c == u'\\') {
                // A backslash with nothing after it makes the whole line invalid, not just its
                // last word.
                if (i + 1 == commandLine.size())
                    return {};
                word += commandLine[++i];
            } else {
                word += c;
            }
            break;
        }
    }
    // An unclosed quote gives no words rather than a command cut in the wrong place.
    if (quote != Plain)
        return {};
    // The last word has no blank after it to close it.
    if (inWord)
        words.append(word);
    return words;
}
