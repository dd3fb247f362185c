#pragma once

#include <QByteArray>
#include <QString>

// The modem's serial line as the dialer drives it, with the communications control's
// operation names. What the modem sends comes in through Dialer::receive.
class ModemLine
{
public:
    virtual ~ModemLine() = default;

    // False (value kept) while the port is open or for a number below 1.
    virtual bool setCommPort(int port) = 0;
    // "baud,parity,data bits,stop bits"; false (settings kept) when refused.
    virtual bool setSettings(const QString &settings) = 0;
    // False when the port cannot be opened; closing always succeeds.
    virtual bool setPortOpen(bool open) = 0;
    virtual bool PortOpen() const = 0;
    // 0 discards what has been received and not yet read.
    virtual void setInBufferCount(int count) = 0;
    // Writes all bytes at once; false when the port is closed or the write fails.
    virtual bool Output(const QByteArray &bytes) = 0;
};
