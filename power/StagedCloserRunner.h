#pragma once

#include "power/CloserRunner.h"
#include "power/StopStages.h"

// The closer's step of the shutdown as the sequence sees it: the stop stages first, then the
// application closer, whose end is the step's end.
class StagedCloserRunner final : public CloserRunner
{
    Q_OBJECT
public:
    StagedCloserRunner(StopStages &stages, CloserRunner &closer, QObject *parent = nullptr);

    void start() override;

private:
    StopStages &m_stages;
    CloserRunner &m_closer;
};
