#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class MainState;

// The emergency dialer: `TimerDial` fires once, 5 s after a chosen power event
// was armed, to confirm that the event still holds before dialling.
class Dialer : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds TimerDialInterval{5000};

    explicit Dialer(MainState &state, QObject *parent = nullptr);

    // Load step: the confirmation delay.
    void setConfirmationDelay();
    void tick(); // TimerDial tick
    void setTimerEnabled(bool enabled);
    bool timerEnabled() const { return m_timerDial.isActive(); }

private:
    MainState &m_state;
    QTimer m_timerDial;
};
