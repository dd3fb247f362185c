#pragma once

#include "power/NutShutdownSteps.h"
#include "upslink/NutSource.h"
#include "upslink/UpsSourceConfig.h"

#include <QObject>

#include <memory>

class MainController;

// Builds the NUT server's UPS as the run follows it, when platform.ini's [Ups] names one, and
// connects it: the source stands in for the serial line, its readings go to the link as decoded
// replies, an FSD from the NUT primary runs our shutdown sequence, and the shutdown's last steps
// are a NUT secondary's (NutShutdownSteps).
class NutWiring : public QObject
{
    Q_OBJECT
public:
    explicit NutWiring(const UpsSourceConfig &config, QObject *parent = nullptr);
    ~NutWiring() override;

    // The line the controller drives instead of the serial port, and where its UPS commands
    // go; nullptr for the serial line.
    SerialLine *line() { return m_source.get(); }
    UpsCommandSink *commands() { return m_source.get(); }
    NutSource *source() { return m_source.get(); }
    void connectTo(MainController &controller);
    // A step between the gate that was there and the logout: the desktop's session end when
    // it follows the service on this machine. Before connectTo().
    void setBeforeLogout(PowerOffGate *gate) { m_beforeLogout = gate; }

private:
    std::unique_ptr<NutSource> m_source;
    std::unique_ptr<NutShutdownSteps> m_shutdownSteps;
    PowerOffGate *m_beforeLogout = nullptr;
};
