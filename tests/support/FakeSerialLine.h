#pragma once

#include "platform/SerialLine.h"

#include <QList>

// Records what the logic writes; the ports in `openable` open, others fail.
class FakeSerialLine : public SerialLine
{
public:
    bool setCommPort(int port) override
    {
        if (open || port < 1)
            return false;
        commPort = port;
        return true;
    }
    int CommPort() const override { return commPort; }
    bool setPortOpen(bool wanted) override
    {
        if (!wanted) {
            open = false;
            return true;
        }
        if (open)
            return true;
        openAttempts.append(commPort);
        open = openable.contains(commPort);
        return open;
    }
    bool PortOpen() const override { return open; }
    bool Output(const QByteArray &bytes) override
    {
        ++outputCalls;
        if (!open)
            return false;
        writes.append(bytes);
        return true;
    }

    bool open = true;
    int commPort = 1;
    QList<int> openable;
    QList<int> openAttempts;
    QList<QByteArray> writes; // what went out while open
    int outputCalls = 0;      // every attempt, open or not
};
