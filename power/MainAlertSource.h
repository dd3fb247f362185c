#pragma once

#include "power/AlertSource.h"

class ControlModel;

// The alert's view of the running program: the process-wide countdown and the main
// window's mains indicator, which reads text 26 of the current language while mains is
// normal. The model must outlive this object.
class MainAlertSource : public AlertSource
{
public:
    explicit MainAlertSource(const ControlModel &mainControls);

    int countdownSeconds() const override;
    bool mainsNormal() const override;

private:
    const ControlModel &m_controls;
};
