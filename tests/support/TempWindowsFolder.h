#pragma once

#include "support/FileBytes.h"
#include "support/TempProgramFolder.h"

#include "platform/PrivateProfile.h"

#include <QDir>
#include <QFile>

// A fresh program folder with a Windows-folder stand-in of its own inside it, where files
// named without a folder (SaverApp.INI) are read and written. Removed with the test.
class TempWindowsFolder
{
public:
    TempWindowsFolder()
    {
        m_valid = m_program.isValid() && QDir().mkpath(windowsPath());
        PrivateProfile::setWindowsFolder(windowsPath());
    }
    ~TempWindowsFolder() { PrivateProfile::setWindowsFolder(QString()); }
    TempWindowsFolder(const TempWindowsFolder &) = delete;
    TempWindowsFolder &operator=(const TempWindowsFolder &) = delete;

    bool isValid() const { return m_valid; }
    QString filePath(const QString &name) const { return windowsPath() + u'/' + name; }

    // Writes the file's bytes exactly; false when that failed.
    bool putFile(const QString &name, const QByteArray &bytes) const
    {
        return writeFileBytes(filePath(name), bytes);
    }

private:
    QString windowsPath() const { return m_program.filePath(QStringLiteral("Windows")); }

    TempProgramFolder m_program;
    bool m_valid = false;
};
