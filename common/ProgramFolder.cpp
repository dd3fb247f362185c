/*
 * Keeps two process-wide folder paths and joins file names to them; until one is set, the program
 * folder is the current directory.
 */
#include "common/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString g_folder = QStringLiteral(".");
QString g_installationFolder;
} // namespace

QString programFolder()
{
    return g_folder;
}

void setProgramFolder(const QString &folder)
{
    g_folder = QDir::cleanPath(folder);
}

QString programFile(const QString &name)
{
    return g_folder + QLatin1Char('/') + name;
}

QString installationFolder()
{
    return g_installationFolder;
}

void setInstallationFolder(const QString &folder)
{
    // Empty is kept as the mark that programOrInstalledFile tests for no installation.
    g_installationFolder = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

QString programOrInstalledFile(const QString &folder, const QString &name)
{
    const QString own = QDir::cleanPath(folder) + QLatin1Char('/') + name;
    if (QFileInfo::exists(own) || g_installationFolder.isEmpty())
        return own;
    const QString installed = g_installationFolder + QLatin1Char('/') + name;
    // With exit.exe only in the installation folder /b, folder /a gives /b/exit.exe; with it in
    // neither, /a/exit.exe.
    return QFileInfo::exists(installed) ? installed : own;
}
