#pragma once

#include "platform/LogindClient.h"
#include "platform/PowerOff.h"

#include <QStringList>
#include <QTimer>

#include <chrono>

class PlatformConfig;
class QProcess;

// The machine's power-off: the [Shutdown] Command of platform.ini when one is set, run without
// a shell; otherwise logind's PowerOff, not interactive and not forced. The sleeps that may
// stand in for it are logind's alone.
class SystemPowerOff final : public PowerOff
{
    Q_OBJECT
public:
    // How long the configured command may take to say yes or no.
    static constexpr std::chrono::milliseconds CommandLimit{10000};

    SystemPowerOff(const PlatformConfig &config, LogindClient &logind,
                   std::chrono::milliseconds commandLimit = CommandLimit,
                   QObject *parent = nullptr);
    ~SystemPowerOff() override;

    void requestPowerOff() override;
    void checkAvailability() override;
    void requestSleep(ShutdownAction action) override;
    void checkSleep(ShutdownAction action) override;

    // What a Can* answer of logind means for `action`: allowed only on "yes".
    static Availability fromLogind(ShutdownAction action, const LogindClient::Reply &reply);

private:
    // The command's program as it would be run, or why it cannot be.
    struct Program
    {
        QString path;
        QString problem;
    };
    Program resolveProgram() const;
    Availability checkCommand() const;
    void runCommand();
    void commandFinished();
    void commandAnswered(const Result &result);

    QString m_commandLine;
    QStringList m_argv;
    LogindClient &m_logind;
    QTimer m_commandLimit;
    // The command while it runs; one still running at its limit is left to finish, even after
    // we end.
    QProcess *m_command = nullptr;
    bool m_commandAnswered = false;
};
