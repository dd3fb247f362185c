#pragma once

#include <QObject>
#include <QString>

// The two calls of the login manager's Manager interface that the power-off needs. Each is
// answered once per call by its signal, from the event loop, within the client's own limit.
class LogindClient : public QObject
{
    Q_OBJECT
public:
    struct Reply
    {
        bool ok = false;
        QString value; // CanPowerOff: "yes", "challenge", "no" or "na"
        QString error; // when not ok: the bus error in the system's words
    };

    using QObject::QObject;

    virtual void canPowerOff() = 0;
    // interactive false: never ask the user for a password, refuse instead.
    virtual void powerOff(bool interactive) = 0;

signals:
    void canPowerOffAnswered(const LogindClient::Reply &reply);
    void powerOffAnswered(const LogindClient::Reply &reply);
};
