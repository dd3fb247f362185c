#pragma once

#include "platform/PlatformFile.h"
#include "platform/ShutdownAction.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>

// Where this machine keeps what the program refers to by Windows names, from platform.ini
// (PlatformFile says which one):
//
//   [Ports]     COM1=/dev/ttyS0 ... any COMn key; an empty value leaves COMn without a device.
//               Defaults: COM1..COM4 = /dev/ttyS0../dev/ttyS3, no device for other numbers.
//   [Folders]   Windows=<folder standing for the Windows folder>; relative to the program
//               folder; default the program folder itself.
//   [Shutdown]  Command=<command line run, without a shell, in place of the real power-off>;
//               default none.
//               Action=poweroff|hibernate|hybrid-sleep|suspend-then-hibernate: what the
//               protection asks of logind at the end of its countdown; default poweroff.
//   [Protection] OnBatteryDelaySec=<seconds a mains failure must last before it is acted on>;
//               a whole number from 0 to MaxOnBatteryDelaySec, default 0 (acted on at once).
class PlatformConfig
{
public:
    static constexpr int MaxOnBatteryDelaySec = 120;

    // Defaults only, with the program folder as the Windows folder.
    explicit PlatformConfig(const QString &programFolder = QString());

    // [Ports], [Folders] and [Shutdown] of `file`. A missing file or key gives the default.
    static PlatformConfig from(const PlatformFile &file);

    // Empty when COMn has no device.
    QString devicePath(int comPort) const;
    // An empty path removes the mapping.
    void setDevicePath(int comPort, const QString &path);

    // The platform.ini that was there but could not be read, whose defaults now stand in for
    // it; empty otherwise.
    QString unreadableFile() const { return m_unreadableFile; }

    QString windowsFolder() const { return m_windowsFolder; }
    QString shutdownCommand() const { return m_shutdownCommand; }
    ShutdownAction shutdownAction() const { return m_shutdownAction; }
    // Why the Action given was not taken (the power-off stands), for the log; empty when it was,
    // or when there was none.
    QString shutdownActionProblem() const { return m_shutdownActionProblem; }
    std::chrono::seconds onBatteryDelay() const { return m_onBatteryDelay; }
    // Why the OnBatteryDelaySec given was not taken (the default stands), for the log; empty
    // when it was, or when there was none.
    QString onBatteryDelayProblem() const { return m_onBatteryDelayProblem; }

    // The command split into program and arguments: words are separated by blanks; '...'
    // keeps its text as it stands; "..." keeps blanks and takes \" and \\ as escapes; outside
    // quotes a backslash takes the next character literally. Empty when there is no command or
    // its quoting is broken (an unclosed quote, a trailing backslash), so a half-parsed
    // command never runs.
    QStringList shutdownCommandArgv() const;
    static QStringList splitCommandLine(const QString &commandLine);

private:
    QMap<int, QString> m_ports;
    QString m_windowsFolder;
    QString m_shutdownCommand;
    ShutdownAction m_shutdownAction = ShutdownAction::PowerOff;
    QString m_shutdownActionProblem;
    std::chrono::seconds m_onBatteryDelay{0};
    QString m_onBatteryDelayProblem;
    QString m_unreadableFile;
};
