#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace PrivateProfile {
class Snapshot;
}

// One section of platform.ini as the run read it. A section the file does not have, like every
// section of a run without the file, has no keys.
class PlatformSection
{
public:
    QStringList keys() const;
    // Blanks around it trimmed; empty when the key is missing.
    QString value(const QString &key) const;
    // The value as a path: a relative one is taken from the program folder, whichever file holds
    // it. Empty when the value is.
    QString path(const QString &key) const;
    // The file it was read from, for messages about it; empty when there is none.
    QString file() const { return m_file; }
    // Users other than its owner may read the file: no place for a password.
    bool othersCanRead() const;

private:
    friend class PlatformFile;
    PlatformSection(std::shared_ptr<const PrivateProfile::Snapshot> snapshot, QString name,
                    QString file, QString programFolder);

    std::shared_ptr<const PrivateProfile::Snapshot> m_snapshot;
    QString m_name;
    QString m_file;
    QString m_programFolder;
};

// platform.ini, found once and read once for a run: the program folder's, else the one in the
// fallback folder (the installation's for the desktop program and the closer,
// /etc/kestrel-monitor for the service). The one found replaces the other whole. Each reader of
// it (the port map, [Ups], [Network], the history...) takes the sections it is handed here.
class PlatformFile
{
public:
    // No file: the defaults everywhere, relative paths from `programFolder`.
    explicit PlatformFile(const QString &programFolder = QString());

    static PlatformFile find(const QString &programFolder,
                             const QString &fallbackFolder = QString());

    // Empty when neither folder has one.
    QString path() const { return m_path; }
    // Why the file found cannot be read ("a FIFO, not a file", "Permission denied", "not text:
    // byte 0x00 at offset 3", "no [section] in it"); every section is then empty, as without a
    // file. Empty when it was read, or when there is none.
    QString problem() const { return m_problem; }
    // The fallback folder's platform.ini when the program folder's is read in its place; empty
    // otherwise.
    QString unreadPath() const { return m_unreadPath; }
    QString programFolder() const { return m_programFolder; }

    PlatformSection section(const QString &name) const;

private:
    QString m_programFolder;
    QString m_path;
    QString m_unreadPath;
    QString m_problem;
    std::shared_ptr<const PrivateProfile::Snapshot> m_snapshot;
};
