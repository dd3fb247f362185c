/*
 * Stores the chosen action in the program folder's platform.ini, first filling that file from the
 * one in use when it does not exist yet. Each failure returns at once with its message, so the key
 * is not written after a failed copy.
 */
#include "platform/ShutdownActionFile.h"

#include "platform/AtomicFile.h"
#include "platform/PlatformFile.h"
#include "platform/PrivateProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString saveShutdownAction(const PlatformFile &file, ShutdownAction action)
{
    const QString target = QDir(file.programFolder()).filePath(QStringLiteral("platform.ini"));
    // An existing target is not copied over. The absolute paths are compared so that a file that
    // is itself the absent target is not opened for reading, which would fail.
    if (!file.path().isEmpty() && !QFileInfo::exists(target) &&
        QFileInfo(file.path()).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
        QFile found(file.path());
        if (!found.open(QIODevice::ReadOnly))
            return QStringLiteral("%1 cannot be read: %2").arg(file.path(), found.errorString());
        QString error;
        if (!replaceFileAtomically(target, found.readAll(), &error))
            return QStringLiteral("%1 cannot be written: %2").arg(target, error);
    }
    if (!PrivateProfile::write(QStringLiteral("Shutdown"), QStringLiteral("Action"),
                               shutdownActionKey(action), target))
        return QStringLiteral("%1 cannot be written").arg(target);
    return QString();
}
