#pragma once

#include "platform/PowerOff.h"

#include <QObject>

// Ending the desktop session this program runs in (logging its user out).
class SessionEnd : public QObject
{
    Q_OBJECT
public:
    using Result = PowerOff::Result; // ok, or why it was refused or failed

    using QObject::QObject;

    // Asks for the end; the session's programs are then closed the normal way. Answered once,
    // by sessionEndAnswered, from the event loop or during the call.
    virtual void endSession() = 0;

signals:
    void sessionEndAnswered(const SessionEnd::Result &result);
};
