#pragma once

#include <QByteArray>
#include <QString>

// A serial line as the protocol layers and the dialer drive it, with the communications
// control's operation names. What arrives comes in through the owner's receive event.
class SerialLine
{
public:
    // CommEvent values, with the communications control's numbering.
    static constexpr int comEvReceive = 2;
    static constexpr int comEvCD = 5; // carrier lost: the device went away

    virtual ~SerialLine() = default;

    // False (value kept) while the port is open or for a number below 1.
    virtual bool setCommPort(int port) = 0;
    virtual int CommPort() const = 0;
    // "baud,parity,data bits,stop bits"; false (settings kept) when refused.
    virtual bool setSettings(const QString &settings) = 0;
    // False when the port cannot be opened; closing always succeeds.
    virtual bool setPortOpen(bool open) = 0;
    virtual bool PortOpen() const = 0;
    // 0 discards what has been received and not yet read; other values are ignored.
    virtual void setInBufferCount(int count) = 0;
    // Writes all bytes at once; false when the port is closed or the write fails.
    virtual bool Output(const QByteArray &bytes) = 0;
};
