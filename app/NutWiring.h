#pragma once

#include "power/PowerOffGate.h"
#include "power/UpsSwitchOff.h"
#include "upslink/NutSource.h"
#include "upslink/UpsSourceConfig.h"

#include <QObject>

#include <memory>

class MainController;

// The NUT server's UPS as the run follows it, when platform.ini's [Ups] names one: the
// source stands in for the serial line, its readings go to the link as decoded replies, an
// FSD from the NUT primary runs our shutdown sequence, and the power-off waits until this
// machine has logged out of the server. The UPS's switch-off is never sent: in NUT the primary
// does that once the secondaries have logged out.
class NutWiring : public QObject, public PowerOffGate, public UpsSwitchOff
{
    Q_OBJECT
public:
    explicit NutWiring(const UpsSourceConfig &config, QObject *parent = nullptr);

    // The line the controller drives instead of the serial port; nullptr for the serial line.
    SerialLine *line() { return m_source.get(); }
    void connectTo(MainController &controller);
    // A step between the gate that was there and the logout: the desktop's session end when
    // it follows the service on this machine.
    void setBeforeLogout(PowerOffGate *gate) { m_beforeLogout = gate; }

    void whenClear(std::function<void()> next) override;
    bool arrange(const QString &command) override;

private:
    std::unique_ptr<NutSource> m_source;
    PowerOffGate *m_before = nullptr; // the gate that was there when the sequence began
    PowerOffGate *m_beforeLogout = nullptr;
};
