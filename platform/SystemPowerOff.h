#pragma once

#include "platform/PowerOff.h"

#include <QStringList>

#include <chrono>
#include <memory>

class LogindClient;
class PlatformConfig;
class QProcess;

// The machine's power-off: the [Shutdown] Command of platform.ini when one is set, run without
// a shell; otherwise logind's PowerOff, not interactive and not forced.
class SystemPowerOff final : public PowerOff
{
public:
    // How long the configured command may take to say yes or no.
    static constexpr std::chrono::milliseconds CommandLimit{10000};

    SystemPowerOff(const PlatformConfig &config, LogindClient &logind,
                   std::chrono::milliseconds commandLimit = CommandLimit);
    ~SystemPowerOff() override;

    Result powerOff() override;
    Availability check() override;

private:
    // The command's program as it would be run, or why it cannot be.
    struct Program
    {
        QString path;
        QString problem;
    };
    Program resolveProgram() const;
    Availability checkCommand() const;
    Availability checkLogind();
    Result runCommand();

    QString m_commandLine;
    QStringList m_argv;
    LogindClient &m_logind;
    std::chrono::milliseconds m_commandLimit;
    // A command still running at its limit is left to finish, even after we end.
    std::unique_ptr<QProcess> m_stillRunning;
};
