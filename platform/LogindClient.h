#pragma once

#include "platform/ShutdownAction.h"

#include <QObject>
#include <QString>

// The calls of the login manager's Manager interface that the power-off and the sleeps in its
// place need. Each is answered once per call by its signal, from the event loop, within the
// client's own limit.
class LogindClient : public QObject
{
    Q_OBJECT
public:
    struct Reply
    {
        bool ok = false;
        QString value; // CanPowerOff and its kin: "yes", "challenge", "no" or "na"
        QString error; // when not ok: the bus error in the system's words
    };

    using QObject::QObject;

    virtual void canPowerOff() = 0;
    // interactive false: never ask the user for a password, refuse instead.
    virtual void powerOff(bool interactive) = 0;
    // CanHibernate, CanHybridSleep or CanSuspendThenHibernate; one of each may be out at once.
    virtual void canSleep(ShutdownAction action) = 0;
    // Hibernate, HybridSleep or SuspendThenHibernate.
    virtual void sleep(ShutdownAction action, bool interactive) = 0;

signals:
    void canPowerOffAnswered(const LogindClient::Reply &reply);
    void powerOffAnswered(const LogindClient::Reply &reply);
    void canSleepAnswered(ShutdownAction action, const LogindClient::Reply &reply);
    void sleepAnswered(ShutdownAction action, const LogindClient::Reply &reply);
};
