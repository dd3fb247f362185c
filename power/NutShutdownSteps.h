#pragma once

#include "power/PowerOffGate.h"
#include "power/UpsSwitchOff.h"

#include <QObject>

class NutSource;
class ShutdownSequence;

// The shutdown's last steps when the UPS is a NUT server's and we are its secondary: the
// power-off waits until this machine has logged out of the server, after whatever held it when
// the sequence began (the other machines logging out of our own network server), and the UPS's
// switch-off is left to the NUT primary, which sends it once its secondaries have logged out.
class NutShutdownSteps : public QObject, public PowerOffGate, public UpsSwitchOff
{
    Q_OBJECT
public:
    NutShutdownSteps(NutSource &source, ShutdownSequence &shutdown, QObject *parent = nullptr);

    // A step between the gate that was there and the logout (nullptr: none).
    void setBeforeLogout(PowerOffGate *gate) { m_beforeLogout = gate; }

    void whenClear(std::function<void()> next) override;
    bool arrange(const UpsCommand &command) override;
    // The primary switches the UPS off whatever this machine does in its shutdown.
    bool arrangeForSleep(const UpsCommand &command, ShutdownAction) override
    {
        return arrange(command);
    }

private:
    NutSource &m_source;
    PowerOffGate *m_before = nullptr; // the gate that was there when the sequence began
    PowerOffGate *m_beforeLogout = nullptr;
};
