#pragma once

#include "platform/SystemBus.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class QSocketNotifier;

// A logind delay lock on sleep: before the machine suspends, logind raises PrepareForSleep(true)
// and waits (InhibitDelayMaxSec at most) until the lock is released; after waking it raises
// PrepareForSleep(false). Without logind nothing is held and nothing is raised.
//
// The system bus (DBUS_SYSTEM_BUS_ADDRESS, else the system's) is watched in the Qt event loop
// for the signal; the Inhibit call itself waits for its reply.
class LogindSleepInhibitor : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds CallLimit{10000};

    explicit LogindSleepInhibitor(QObject *parent = nullptr,
                                  std::chrono::milliseconds callLimit = CallLimit);
    ~LogindSleepInhibitor() override;

    // Takes the lock when it is not held; false, with error() saying why, when logind refuses.
    bool take();
    // Lets the sleep go on.
    void release();
    bool held() const { return m_lock >= 0; }
    QString error() const { return m_error; }

signals:
    void prepareForSleep(bool goingToSleep);
    // The bus closed the connection: no PrepareForSleep comes any more. Raised once.
    void busLost(const QString &why);

private:
    static int onPrepareForSleep(sd_bus_message *message, void *self, sd_bus_error *error);
    // Dispatches what the bus has for us, then watches for what it waits for next.
    void process();
    void watch();
    void lose(int r);

    SystemBus m_bus;
    std::chrono::milliseconds m_callLimit;
    sd_bus_slot *m_match = nullptr;
    QSocketNotifier *m_readable = nullptr;
    QSocketNotifier *m_writable = nullptr;
    QTimer m_timeout;
    int m_lock = -1;
    QString m_error;
};
