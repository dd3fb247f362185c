/*
 * Decides whether this run may go on, by taking advisory file locks without waiting. acquire()
 * tries each path that is not empty through lockFile(), then weighs the outcomes together: one
 * lock held elsewhere outweighs one taken here. The open descriptors in m_locks are the locks
 * themselves, so they stay open until release().
 */
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

enum class Outcome
{
    Taken,
    HeldElsewhere,
    Unusable
};

// The descriptor in *fd when taken; why not in *why when the file cannot serve as a lock.
Outcome lockFile(const QString &path, int *fd, QString *why)
{
    // Reads errno when called, so nothing that could change it may come between the failed call
    // and this.
    const auto problem = [&path, why](const char *what) {
        *why = QStringLiteral("%1 cannot be %2 (%3)")
                   .arg(QDir::toNativeSeparators(path), QLatin1String(what),
                        QString::fromLocal8Bit(std::strerror(errno)));
        return Outcome::Unusable;
    };
    const QByteArray native = QFile::encodeName(path);
    int opened = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (opened < 0 && (errno == EROFS || errno == EACCES)) {
        // A lock file made while the folder was writable still serves in a read-only one: a
        // lock needs no write access, and every run on the folder meets there, whoever runs it.
        const int readOnlyError = errno;
        opened = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        // The first refusal is the one reported, not the second attempt's, which may merely say
        // that no file exists.
        if (opened < 0)
            errno = readOnlyError;
    }
    if (opened < 0)
        return problem("opened");
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of blocking the start.
    if (::flock(opened, LOCK_EX | LOCK_NB) == 0) {
        *fd = opened;
        return Outcome::Taken;
    }
    // Settled before close(), which may overwrite errno.
    const Outcome outcome = errno == EWOULDBLOCK ? Outcome::HeldElsewhere : problem("locked");
    ::close(opened);
    return outcome;
}

} // namespace

SingleInstance::SingleInstance(const QString &programFolder, const QString &userLockPath)
    : m_locks{{programFolder + QStringLiteral("/.kestrel-monitor.lock")}, {userLockPath}}
{
}

SingleInstance::~SingleInstance()
{
    release();
}

void SingleInstance::release()
{
    for (Lock &lock : m_locks) {
        if (lock.fd >= 0)
            ::close(lock.fd);
        lock.fd = -1;
    }
}

bool SingleInstance::acquire()
{
    for (const Lock &lock : m_locks) {
        if (lock.fd >= 0)
            return true;
    }
    m_error.clear();
    bool another = false;
    bool taken = false;
    QStringList problems;
    for (Lock &lock : m_locks) {
        if (lock.path.isEmpty())
            continue;
        QString why;
        const Outcome outcome = lockFile(lock.path, &lock.fd, &why);
        another = another || outcome == Outcome::HeldElsewhere;
        taken = taken || outcome == Outcome::Taken;
        if (outcome == Outcome::Unusable)
            problems << why;
    }
    // An unusable path does no harm while the other is taken: Unusable and Taken give true. Taken
    // and HeldElsewhere give false, and release() lets go of the one just taken.
    if (taken && !another)
        return true;
    release();
    if (!another)
        m_error = QStringLiteral("Kestrel Monitor cannot tell whether it already runs for this "
                                 "program folder, since it can hold no lock: %1. It does not "
                                 "start.")
                      .arg(problems.join(QStringLiteral("; ")));
    return false;
}
