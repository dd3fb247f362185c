#pragma once

#include "dialer/ModemLine.h"

class CommControl;

// The modem line on a communications control. Every arrival raises the control's OnComm,
// whose owner hands the bytes to Dialer::receive.
class CommModemLine : public ModemLine
{
public:
    explicit CommModemLine(CommControl &control);

    bool setCommPort(int port) override;
    bool setSettings(const QString &settings) override;
    bool setPortOpen(bool open) override;
    bool PortOpen() const override;
    void setInBufferCount(int count) override;
    bool Output(const QByteArray &bytes) override;

private:
    CommControl &m_control;
};
