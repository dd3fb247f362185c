#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <systemd/sd-bus.h>

// Drives an sd-bus connection from the Qt event loop: whenever its socket is ready or its next
// timeout is due, dispatches what the bus has (its callbacks run then), then watches for what it
// waits for next. Nothing waits for the bus. The callbacks must not destroy the watch or its bus:
// they run while it dispatches.
class SystemBusWatch : public QObject
{
    Q_OBJECT
public:
    // `bus` must outlive this watch.
    explicit SystemBusWatch(sd_bus *bus, QObject *parent = nullptr);

    // After a message was queued: it waits to be written, and its answer has a time limit.
    void watch();
    // False once the connection is lost.
    bool watching() const { return m_readable.isEnabled(); }

signals:
    // The bus closed the connection, or dispatching failed (`r`, a negative errno): nothing is
    // dispatched any more. Raised once.
    void lost(int r);

private:
    void process();
    void lose(int r);

    sd_bus *m_bus;
    QSocketNotifier m_readable;
    QSocketNotifier m_writable;
    QTimer m_timeout;
};
