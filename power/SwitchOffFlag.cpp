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
    if (QFileInfo(hook).isExecutable() &&
        (!dir.exists() || (dir.isDir() && !dir.isSymLink() && dir.owner() == user)))
        return QString();
    return problemWith(folder, hook);
}

SwitchOffFlag::SwitchOffFlag(QString folder, QString hook, const PlatformConfig &platform,
                             const SerialLine &ups)
    : m_folder(std::move(folder)), m_hook(std::move(hook)), m_platform(platform), m_ups(ups)
{
}

QString SwitchOffFlag::path() const
{
    return QDir(m_folder).filePath(fileName());
}

bool SwitchOffFlag::arrange(const UpsCommand &command)
{
    const QString port = m_platform.devicePath(m_ups.CommPort());
    QString error = problemWith(m_folder, m_hook);
    if (error.isEmpty() && port.isEmpty())
        error = QStringLiteral("no device for COM%1 in platform.ini").arg(m_ups.CommPort());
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
