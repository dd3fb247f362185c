#pragma once

#include <QString>

// The folder that holds the program's own files (Kestrel.ini, System.log, ...).
QString programFolder();
void setProgramFolder(const QString &folder);
// programFolder() + "/" + name
QString programFile(const QString &name);

// The folder of an installed copy's executables. Its program folder is a per-user one, and what
// the user has not put there (exit.exe) is taken from here. Empty when not installed.
QString installationFolder();
void setInstallationFolder(const QString &folder);
// `name` in `folder` when it exists there, else in the installation folder when it exists there,
// else in `folder` (so that a message names the place where the user would put it).
QString programOrInstalledFile(const QString &folder, const QString &name);
