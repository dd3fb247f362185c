#include "power/StagedCloserRunner.h"

StagedCloserRunner::StagedCloserRunner(StopStages &stages, CloserRunner &closer, QObject *parent)
    : CloserRunner(parent), m_stages(stages), m_closer(closer)
{
    connect(&m_stages, &StopStages::finished, &m_closer, &CloserRunner::start);
    // Whom the closer waits for is told as it comes, while the user can still save.
    connect(&m_closer, &CloserRunner::waitingFor, this, &CloserRunner::waitingFor);
    connect(&m_closer, &CloserRunner::ended, this,
            [this](CloserRunner::End end, const QString &detail) {
                setApplicationsLeftOpen(m_closer.applicationsLeftOpen());
                emit ended(end, detail);
            });
}

void StagedCloserRunner::start()
{
    m_stages.start();
}
