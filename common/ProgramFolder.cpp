#include "common/ProgramFolder.h"

#include <QDir>

namespace {
QString g_folder = QStringLiteral(".");
}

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
