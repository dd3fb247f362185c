#include "app/NutWiring.h"

#include "app/MainController.h"
#include "records/EventLog.h"

namespace {

} // namespace

NutWiring::NutWiring(const UpsSourceConfig &config, QObject *parent) : QObject(parent)
{
    for (const QString &problem : config.problems)
        WriteLog(problem);
    if (config.followsNut())
        m_source = std::make_unique<NutSource>(config);
}

void NutWiring::connectTo(MainController &controller)
{
    if (!m_source)
        return;
    UpsLink &link = controller.upsLink();
    link.followNut(m_source->config().monitorName());
    ShutdownSequence &shutdown = controller.shutdownSequence();
    // As with the serial line, nothing is decoded once the sequence has begun: a reading
    // still on its way must not start the countdown again.
    connect(m_source.get(), &NutSource::readingArrived, &link,
            [&link, &shutdown](const UpsReading &reading) {
                if (!shutdown.started())
                    link.acceptReading(reading);
            });
    connect(m_source.get(), &NutSource::forcedShutdownRequested, &shutdown, [&shutdown] {
        if (shutdown.started())
            return;
        WriteLog(QStringLiteral("Shutdown forced by the NUT primary"));
        shutdown.ShutdownSystem(ShutdownReason::Protection);
    });
    shutdown.setSwitchOff(this);
    // Taken over when the sequence begins, so a gate set up after this one (the network
    // server's) still holds the power-off first.
    connect(&shutdown, &ShutdownSequence::begun, this, [this, &shutdown] {
        if (shutdown.powerOffGate() == this)
            return;
        m_before = shutdown.powerOffGate();
        shutdown.setPowerOffGate(this);
    });
}

void NutWiring::whenClear(std::function<void()> next)
{
    std::function<void()> logout = [this, next = std::move(next)]() mutable {
        m_source->logout(std::move(next));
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

bool NutWiring::arrange(const QString &)
{
    m_source->leaveSwitchOffToPrimary();
    return true;
}
