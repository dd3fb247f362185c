#pragma once

#include <QByteArray>

// The sending side of a serial line, as the protocol layer needs it.
class SerialLine
{
public:
    virtual ~SerialLine() = default;
    virtual bool portOpen() const = 0;
    // Writes all bytes at once; false when the port is closed or the write fails.
    virtual bool output(const QByteArray &bytes) = 0;
};
