#pragma once

#include "platform/SystemBus.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class SystemBusWatch;

// A logind delay lock on sleep: before the machine suspends, logind raises PrepareForSleep(true)
// and waits (InhibitDelayMaxSec at most) until the lock is released; after waking it raises
// PrepareForSleep(false). Without logind nothing is held and nothing is raised.
//
// The system bus (DBUS_SYSTEM_BUS_ADDRESS, else the system's) is watched in the Qt event loop
// for the signal and for logind's answer to the lock: a logind slow to answer holds nothing up.
class LogindSleepInhibitor : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds CallLimit{10000};

    explicit LogindSleepInhibitor(QObject *parent = nullptr,
                                  std::chrono::milliseconds callLimit = CallLimit);
    ~LogindSleepInhibitor() override;

    // Asks logind for the lock when it is neither held nor asked for; the answer comes from the
    // event loop, as lockTaken() or lockRefused(). False at once, with error() saying why, when
    // there is no bus to ask.
    bool take();
    // Lets the sleep go on; an answer still to come is forgotten, and its lock let go.
    void release();
    bool held() const { return m_lock >= 0; }
    bool asked() const { return m_inhibitCall != nullptr; }
    QString error() const { return m_error; }

signals:
    void lockTaken();
    // logind refused the lock or did not answer within the call limit; error() says the same.
    void lockRefused(const QString &why);
    void prepareForSleep(bool goingToSleep);
    // The bus closed the connection: no PrepareForSleep comes any more. Raised once.
    void busLost(const QString &why);

private:
    static int onPrepareForSleep(sd_bus_message *message, void *self, sd_bus_error *error);
    static int onInhibitReply(sd_bus_message *reply, void *self, sd_bus_error *error);
    void inhibitAnswered(sd_bus_message *reply);
    void lose(int r);

    SystemBus m_bus;
    std::chrono::milliseconds m_callLimit;
    sd_bus_slot *m_match = nullptr;
    sd_bus_slot *m_inhibitCall = nullptr;    // while logind's answer is awaited
    std::unique_ptr<SystemBusWatch> m_watch; // destroyed before the connection it watches
    int m_lock = -1;
    QString m_error;
};
