#pragma once

#include "platform/ShutdownAction.h"

#include <QObject>
#include <QString>

// Turning the computer off at the end of a shutdown: the one step that leaves the program. Both
// questions are answered by signal, once per call, from the event loop or during the call, and
// within a limit of their own: nothing waits for the system's answer.
class PowerOff : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        bool ok = false;
        QString error; // why it was refused or failed, when not ok
    };

    // Whether a power-off asked for now would be carried out, without asking for it.
    struct Availability
    {
        bool allowed = false;
        QString path;   // what would be asked: the configured command or logind
        QString detail; // what was found: the answer of the system or the program's state
    };

    using QObject::QObject;

    // An ordinary power-off: running programs are closed the normal way, nothing is forced.
    // Answered by powerOffAnswered.
    virtual void requestPowerOff() = 0;
    // Answered by availabilityFound.
    virtual void checkAvailability() = 0;
    // A sleep in place of the power-off (hibernate and its kin), never interactive: always
    // logind's, whatever command stands in for the power-off. Answered by sleepAnswered.
    virtual void requestSleep(ShutdownAction action) = 0;
    // Whether logind would allow that sleep now. Answered by sleepAvailabilityFound.
    virtual void checkSleep(ShutdownAction action) = 0;

signals:
    void powerOffAnswered(const PowerOff::Result &result);
    void availabilityFound(const PowerOff::Availability &availability);
    void sleepAnswered(const PowerOff::Result &result);
    void sleepAvailabilityFound(ShutdownAction action, const PowerOff::Availability &availability);
};
