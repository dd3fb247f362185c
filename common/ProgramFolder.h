#pragma once

#include <QString>

// The folder that holds the program's own files (Kestrel.ini, System.log, ...).
QString programFolder();
void setProgramFolder(const QString &folder);
// programFolder() + "/" + name
QString programFile(const QString &name);
