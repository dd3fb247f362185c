/*
 * Wraps a QTimer as a WaitTimer: calling start() during a wait restarts it, so the abandoned wait
 * never times out.
 */
#pragma once

#include "dialer/WaitTimer.h"

#include <QTimer>

// The waits on the event loop's clock.
class QtWaitTimer : public WaitTimer
{
    Q_OBJECT
public:
    explicit QtWaitTimer(QObject *parent = nullptr);

    void start(std::chrono::milliseconds interval) override;
    void stop() override;
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
