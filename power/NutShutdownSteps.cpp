#include "power/NutShutdownSteps.h"

#include "power/ShutdownSequence.h"
#include "upslink/NutSource.h"

NutShutdownSteps::NutShutdownSteps(NutSource &source, ShutdownSequence &shutdown, QObject *parent)
    : QObject(parent), m_source(source)
{
    shutdown.setSwitchOff(this);
    // Taken over when the sequence begins, so a gate set up after this one (the network
    // server's, once the run owns its lock) still holds the power-off first.
    connect(&shutdown, &ShutdownSequence::begun, this, [this, &shutdown] {
        if (shutdown.powerOffGate() == this)
            return;
        m_before = shutdown.powerOffGate();
        shutdown.setPowerOffGate(this);
    });
}

void NutShutdownSteps::whenClear(std::function<void()> next)
{
    std::function<void()> logout = [this, next = std::move(next)]() mutable {
        m_source.logout(std::move(next));
    };
    if (m_beforeLogout)
        logout = [this, logout = std::move(logout)]() mutable {
            m_beforeLogout->whenClear(std::move(logout));
        };
    if (m_before)
        m_before->whenClear(std::move(logout));
    else
        logout();
}

bool NutShutdownSteps::arrange(const UpsCommand &)
{
    m_source.leaveSwitchOffToPrimary();
    return true;
}
