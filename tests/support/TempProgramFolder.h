#pragma once

#include "common/ProgramFolder.h"

#include <QFile>
#include <QTemporaryDir>

// A fresh program folder for one test, removed with it.
class TempProgramFolder
{
public:
    TempProgramFolder() { setProgramFolder(m_dir.path()); }
    bool isValid() const { return m_dir.isValid(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// The file's bytes; empty when it cannot be read.
inline QByteArray readFileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
