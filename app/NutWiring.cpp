/*
 * Lets the run follow a UPS on a NUT server in place of the serial line. The constructor logs the
 * configuration's problems and makes the source only when one is to be followed; connectTo() then
 * joins source, link and shutdown sequence, or does nothing without a source.
 */
#include "app/NutWiring.h"

#include "app/MainController.h"
#include "records/EventLog.h"

NutWiring::NutWiring(const UpsSourceConfig &config, QObject *parent) : QObject(parent)
{
    for (const QString &problem : config.problems)
        WriteLog(problem, Priority::Warning);
    if (config.followsNut())
        m_source = std::make_unique<NutSource>(config);
}

NutWiring::~NutWiring() = default;

void NutWiring::connectTo(MainController &controller)
{
    if (!m_source)
        return;
    UpsLink &link = controller.upsLink();
    link.followNut(m_source->config().monitorName());
    connect(m_source.get(), &NutSource::readingArrived, &controller,
            &MainController::readingArrived);
    ShutdownSequence &shutdown = controller.shutdownSequence();
    connect(m_source.get(), &NutSource::forcedShutdownRequested, &shutdown, [&shutdown] {
        shutdown.forceShutdown(QStringLiteral("Shutdown forced by the NUT primary"));
    });
    m_shutdownSteps = std::make_unique<NutShutdownSteps>(*m_source, shutdown);
    // Passed on once, here: a gate given to setBeforeLogout() after this would not reach the
    // steps.
    m_shutdownSteps->setBeforeLogout(m_beforeLogout);
}
