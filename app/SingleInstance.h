#pragma once

#include <QString>

// One running instance per program folder. The lock is an advisory lock on a
// file in that folder; the kernel drops it when the process ends, so a crashed
// run never blocks the next start.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &programFolder);
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // True when this process now holds the lock (or already held it).
    // False only when another process holds it; a lock file that cannot be
    // created at all does not stop the program.
    bool acquire();
    bool anotherInstanceRuns() { return !acquire(); }

private:
    QString m_path;
    int m_fd = -1;
};
