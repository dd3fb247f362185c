#pragma once

#include "platform/LogindSleepInhibitor.h"
#include "power/SleepGuard.h"

#include <QObject>

class MainController;

// A sleep of the machine, as the desktop program and the service both meet it: a delay lock of
// logind's so the polls and the countdown stop first, and the time asleep counted after the
// wake (found by the clock where logind never said).
class SleepWiring : public QObject
{
    Q_OBJECT
public:
    explicit SleepWiring(MainController &controller, QObject *parent = nullptr);

    // Asks logind for the lock, once the run owns its instance.
    void start();

private:
    SleepGuard m_guard;
    LogindSleepInhibitor m_inhibitor;
};
