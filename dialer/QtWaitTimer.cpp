#include "dialer/QtWaitTimer.h"

QtWaitTimer::QtWaitTimer(QObject *parent) : WaitTimer(parent)
{
    m_timer.setSingleShot(true);
    // A ring of 21 s measured to the millisecond, not to the coarse timer's 5 %.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &WaitTimer::timeout);
}

void QtWaitTimer::start(std::chrono::milliseconds interval)
{
    m_timer.start(interval);
}

void QtWaitTimer::stop()
{
    m_timer.stop();
}
