#pragma once

#include <QString>

// One running instance per program folder. The lock is an advisory lock on a file in that
// folder, shared by every user of it, and one on a file of this user's alone named for the folder
// (`userLockPath`), which holds where the program folder takes no file (read-only). A lock file
// the read-only folder already has serves all the same, opened for reading. The kernel drops them
// when the process ends, so a crashed run never blocks the next start.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &programFolder, const QString &userLockPath = QString());
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // True when this process now holds a lock (or already held one). False when another process
    // holds either, and also when neither can be taken at all (error() says why): a run that
    // cannot tell whether another one is there must not run beside it.
    bool acquire();
    // Why the last acquire() could take no lock; empty when it took one or another process
    // holds one.
    QString error() const { return m_error; }

private:
    struct Lock
    {
        QString path;
        int fd = -1;
    };
    void release();

    Lock m_locks[2];
    QString m_error;
};
