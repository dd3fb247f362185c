#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

// A logind delay lock on sleep: before the machine suspends, logind raises PrepareForSleep(true)
// and waits (InhibitDelayMaxSec at most) until the lock is released; after waking it raises
// PrepareForSleep(false). Without logind nothing is held and nothing is raised.
class LogindSleepInhibitor : public QObject
{
    Q_OBJECT
public:
    explicit LogindSleepInhibitor(QDBusConnection bus = QDBusConnection::systemBus(),
                                  QObject *parent = nullptr);

    // Takes the lock when it is not held; false, with error() saying why, when logind refuses.
    bool take();
    // Lets the sleep go on.
    void release();
    bool held() const { return m_lock.isValid(); }
    QString error() const { return m_error; }

signals:
    void prepareForSleep(bool goingToSleep);

private slots:
    void onPrepareForSleep(bool goingToSleep);

private:
    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_lock;
    QString m_error;
};
