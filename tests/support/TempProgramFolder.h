#pragma once

#include "common/ProgramFolder.h"
#include "support/FileBytes.h"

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
