/*
 * Leaves the UPS's switch-off command to a system hook by writing it to a flag file, or tells the
 * caller that this cannot be done. Both arrange methods go the same way: look up the UPS line's
 * device, check hook and folder through problemWith, then write the file atomically. The first
 * obstacle found is the reason logged, and the false returned hands the sending back to the
 * caller, as nothing is sent from here. Shutdown and sleep have separate files and hooks, but
 * their flags open with the same two lines.
 */
#include "power/SwitchOffFlag.h"

#include "platform/AtomicFile.h"
#include "platform/PlatformConfig.h"
#include "platform/SerialLine.h"
#include "records/EventLog.h"
#include "upslink/UpsProtocol.h"

#include <QDir>
#include <QFileInfo>

QByteArray SwitchOffFlag::contents(const UpsCommand &command, const QString &port)
{
    return "command=" + UpsProtocol::commandText(command).toUtf8() +
           "\nport=" + QFile::encodeName(port) + '\n';
}

QByteArray SwitchOffFlag::sleepContents(const UpsCommand &command, const QString &port,
                                        ShutdownAction action)
{
    return contents(command, port) + "sleep=" + shutdownActionKey(action).toUtf8() + '\n';
}

QString SwitchOffFlag::problemWith(const QString &folder, const QString &hook)
{
    if (!QFileInfo(hook).isExecutable())
        return QStringLiteral("no shutdown hook %1").arg(hook);
    const QFileInfo dir(folder);
    if (!dir.isDir() || !dir.isWritable())
        return QStringLiteral("%1 is not a folder this user may write to").arg(folder);
    return QString();
}

QString SwitchOffFlag::problemAtUnitStart(const QString &folder, const QString &hook,
                                          const QString &user)
{
    const QFileInfo dir(folder);
    // Ownership stands in for the write test here, because isWritable answers for the process that
    // asks, which need not run as `user`. isDir follows links, so a link has to be ruled out by
    // name. Whatever fails this test goes on to problemWith, which words the reason or still
    // accepts a folder that is writable now.
    if (QFileInfo(hook).isExecutable() &&
        (!dir.exists() || (dir.isDir() && !dir.isSymLink() && dir.owner() == user)))
        return QString();
    return problemWith(folder, hook);
}

// The platform configuration and the serial line are kept by reference and read at each
// arrangement, so both must outlive this object.
SwitchOffFlag::SwitchOffFlag(QString folder, QString hook, const PlatformConfig &platform,
                             const SerialLine &ups)
    : m_folder(std::move(folder)), m_hook(std::move(hook)), m_platform(platform), m_ups(ups)
{
}

QString SwitchOffFlag::path() const
{
    return QDir(m_folder).filePath(fileName());
}

QString SwitchOffFlag::sleepPath() const
{
    return QDir(m_folder).filePath(sleepFileName());
}

bool SwitchOffFlag::arrangeForSleep(const UpsCommand &command, ShutdownAction action)
{
    const QString port = m_platform.devicePath(m_ups.CommPort());
    // An unset sleep hook gets a reason of its own; problemWith would report a hook with an empty
    // name.
    QString error = m_sleepHook.isEmpty() ? QStringLiteral("no sleep hook")
                                          : problemWith(m_folder, m_sleepHook);
    if (error.isEmpty() && port.isEmpty())
        error = QStringLiteral("no device for COM%1 in platform.ini").arg(m_ups.CommPort());
    if (error.isEmpty() &&
        replaceFileAtomically(sleepPath(), sleepContents(command, port, action), &error)) {
        WriteLog(QStringLiteral("UPS switch-off %1 left to the start of the %2, once it is "
                                "accepted")
                     .arg(UpsProtocol::commandText(command), shutdownActionKey(action)),
                 Priority::Notice);
        return true;
    }
    WriteLog(QStringLiteral("UPS sleep switch-off flag not written (%1): it is sent once the %2 "
                            "is accepted")
                 .arg(error, shutdownActionKey(action)),
             Priority::Err);
    return false;
}

// Takes away the sleep's flag alone; one left for the shutdown hook stays. The result of the
// removal is not looked at, since finding no file is the usual case.
void SwitchOffFlag::sleepOver()
{
    // The hook removes it as it reads it; one left means the sleep never reached the hook.
    QFile::remove(sleepPath());
}

bool SwitchOffFlag::arrange(const UpsCommand &command)
{
    const QString port = m_platform.devicePath(m_ups.CommPort());
    QString error = problemWith(m_folder, m_hook);
    if (error.isEmpty() && port.isEmpty())
        error = QStringLiteral("no device for COM%1 in platform.ini").arg(m_ups.CommPort());
    // The order of the conditions matters: the write is reached only with a usable hook and folder
    // and a known device, so no flag is written with an empty port.
    if (error.isEmpty() && replaceFileAtomically(path(), contents(command, port), &error)) {
        WriteLog(QStringLiteral("UPS switch-off %1 left to the end of the system's shutdown")
                     .arg(UpsProtocol::commandText(command)),
                 Priority::Notice);
        return true;
    }
    // The UPS must hear it all the same: sent now, its delay is all the system has.
    WriteLog(QStringLiteral("UPS switch-off flag not written (%1): sending it now").arg(error),
             Priority::Err);
    return false;
}
