#pragma once

#include "common/PowerState.h"

#include <QObject>

class MainState;

// Draws the power state on the main window: the four state labels at every decoded status
// reply, "Ready" in the status line while mains is normal, and warning line 1 at every poll.
class PowerStateView : public QObject
{
    Q_OBJECT
public:
    PowerStateView(MainState &state, const PowerState &power, QObject *parent = nullptr);

    // At the end of every poll tick.
    void refreshWarningLine1();

private:
    void show(const PowerFlags &flags);

    MainState &m_state;
    const PowerState &m_power;
};
