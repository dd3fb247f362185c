#pragma once

#include <QByteArray>
#include <QString>

// The XDG autostart entry that starts this program folder's monitor with the desktop
// session: $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset), one file per
// program folder so that two installations do not share one switch.
class AutostartEntry
{
public:
    // `autostartFolder` empty: the XDG folder of the user.
    AutostartEntry(const QString &programPath, const QString &programFolder,
                   const QString &autostartFolder = QString());

    QString filePath() const;
    bool isEnabled() const;
    // Writes the entry atomically or removes it; false with *error set on failure.
    bool setEnabled(bool enabled, QString *error = nullptr);

    // The entry's bytes.
    QByteArray contents() const;
    static QString defaultFolder();

private:
    QString m_programPath;
    QString m_programFolder;
    QString m_folder;
};
