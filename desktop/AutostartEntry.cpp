/*
 * Switches autostart on and off through the presence of one desktop entry file, with no flag kept
 * elsewhere. The file name is derived from the program folder, so querying, writing and removing
 * all reach the same file as long as that folder is given the same way. Enabling creates the
 * folder first and then replaces the whole file.
 */
#include "desktop/AutostartEntry.h"

#include "platform/AtomicFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// An Exec argument: quoted, with the characters the desktop entry format reserves
// inside quotes escaped; then every backslash doubled again, as string values
// take escapes too.
QString execArgument(const QString &arg)
{
    // Two passes, in this order: the loop turns $ into \$, and the replace below makes that \\$. A
    // single backslash in the path ends up as four.
    QString quoted;
    for (QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted = u'"' + quoted + u'"';
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return quoted;
}

// Line breaks would end the value early.
QString singleLine(QString s)
{
    return s.replace(u'\n', u' ').replace(u'\r', u' ');
}

} // namespace

AutostartEntry::AutostartEntry(const QString &programPath, const QString &programFolder,
                               const QString &autostartFolder)
    : m_programPath(programPath), m_programFolder(programFolder),
      m_folder(autostartFolder.isEmpty() ? defaultFolder() : autostartFolder)
{
}

QString AutostartEntry::defaultFolder()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG base directory rules have a relative path ignored, so it is treated like an unset
    // variable.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString AutostartEntry::filePath() const
{
    const QByteArray folder = QFileInfo(m_programFolder).absoluteFilePath().toUtf8();
    // Twelve hex digits of the hash give a short name free of path separators. The path is made
    // absolute but symbolic links are not resolved, so a folder reached through a link gets an
    // entry of its own.
    const QByteArray hash =
        QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(12);
    return m_folder + QStringLiteral("/kestrel-monitor-") + QLatin1String(hash) +
           QStringLiteral(".desktop");
}

bool AutostartEntry::isEnabled() const
{
    return QFileInfo::exists(filePath());
}

QByteArray AutostartEntry::contents() const
{
    // The four values go in through one arg() call; chained calls would also replace a "%2" that
    // happens to stand in a folder name.
    QString s = QStringLiteral("[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=Kestrel Monitor\n"
                               "Comment=UPS monitor for %1\n"
                               "Exec=%2 --program-folder %3\n"
                               "Path=%4\n"
                               "Terminal=false\n"
                               "X-GNOME-Autostart-enabled=true\n")
                    .arg(singleLine(m_programFolder), execArgument(singleLine(m_programPath)),
                         execArgument(singleLine(m_programFolder)), singleLine(m_programFolder));
    return s.toUtf8();
}

bool AutostartEntry::setEnabled(bool enabled, QString *error)
{
    if (!enabled) {
        QFile file(filePath());
        // An entry that is already missing counts as switched off, so disabling twice succeeds.
        if (!file.exists() || file.remove())
            return true;
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!QDir().mkpath(m_folder)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(m_folder);
        return false;
    }
    return replaceFileAtomically(filePath(), contents(), error);
}
