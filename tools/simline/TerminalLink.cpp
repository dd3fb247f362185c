/*
 * Makes a symbolic link to a terminal and later takes it away again. make() records what it
 * created, and remove() uses that record to delete only a link that still leads to the same
 * target.
 */
#include "simline/TerminalLink.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool TerminalLink::make(const QString &linkPath, const QString &target, QString *error)
{
    const QByteArray link = QFile::encodeName(linkPath);
    struct stat status
    {
    };
    // lstat() looks at the link itself, so one whose terminal is long gone is found too.
    if (::lstat(link.constData(), &status) == 0) {
        // Only an old link of ours is replaced; a real file at that path is the user's.
        if (!S_ISLNK(status.st_mode)) {
            *error = QStringLiteral("%1 exists and is not a symbolic link").arg(linkPath);
            return false;
        }
        ::unlink(link.constData());
    }
    if (::symlink(QFile::encodeName(target).constData(), link.constData()) != 0) {
        *error = QStringLiteral("cannot make link %1: %2")
                     .arg(linkPath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_linkPath = linkPath;
    m_target = target;
    m_made = true;
    return true;
}

void TerminalLink::remove()
{
    if (!m_made)
        return;
    // Cleared first, so the destructor does nothing after an explicit remove().
    m_made = false;
    // symLinkTarget() gives an absolute path, so the target is made absolute before comparing.
    if (QFileInfo(m_linkPath).symLinkTarget() == QFileInfo(m_target).absoluteFilePath())
        ::unlink(QFile::encodeName(m_linkPath).constData());
}
