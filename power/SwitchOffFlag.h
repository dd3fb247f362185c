#pragma once

#include "power/UpsSwitchOff.h"

#include <QByteArray>
#include <QString>

class PlatformConfig;
class SerialLine;

// Leaves the UPS's switch-off to the system's shutdown hook: a flag file in a folder under /run,
// naming the command and the UPS line's device. /run is emptied at every boot, so a flag never
// turns a later boot into a UPS switch-off.
class SwitchOffFlag final : public UpsSwitchOff
{
public:
    static QString fileName() { return QStringLiteral("ups-switch-off"); }
    // The sleep hook's flag, apart from the shutdown hook's: a sleep's flag left behind must not
    // switch the UPS off at a later power-off, nor a power-off's at a sleep.
    static QString sleepFileName() { return QStringLiteral("ups-switch-off-sleep"); }
    // Its bytes: the shutdown flag's, then "sleep=hibernate\n", the sleep that asked for it.
    static QByteArray sleepContents(const UpsCommand &command, const QString &port,
                                    ShutdownAction action);
    // The flag's bytes: "command=S.5\nport=/dev/ttyUSB0\n", the command as the line spells it.
    static QByteArray contents(const UpsCommand &command, const QString &port);
    // Why no flag can be left in `folder` for `hook`; empty when one can.
    static QString problemWith(const QString &folder, const QString &hook);
    // The same for a service its unit starts as `user`: the unit makes `folder` for it at each
    // start, so a folder not there yet, or one `user` owns, is no problem.
    static QString problemAtUnitStart(const QString &folder, const QString &hook,
                                      const QString &user);

    // The device is the one platform.ini gives for the UPS line's COM number at the time of the
    // switch-off. Without an executable `hook` nobody would read the flag, so none is written.
    SwitchOffFlag(QString folder, QString hook, const PlatformConfig &platform,
                  const SerialLine &ups);

    bool arrange(const UpsCommand &command) override;
    // The sleep hook reads it as the sleep begins, and removes it; so does the wake.
    bool arrangeForSleep(const UpsCommand &command, ShutdownAction action) override;
    void sleepOver() override;
    // The system-sleep hook; without it no sleep flag is written.
    void setSleepHook(const QString &hook) { m_sleepHook = hook; }
    QString path() const;
    QString sleepPath() const;

private:
    QString m_folder;
    QString m_hook;
    QString m_sleepHook;
    const PlatformConfig &m_platform;
    const SerialLine &m_ups;
};
