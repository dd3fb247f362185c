#pragma once

#include <QObject>

#include <chrono>

// A one-shot timer for the waits of a longer job, so tests can end a wait at once instead
// of sitting through it.
class WaitTimer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts the wait afresh; a running one is abandoned without timing out.
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();
};
