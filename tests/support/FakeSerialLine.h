#pragma once

#include "platform/SerialLine.h"

#include <QList>
#include <QString>

// Records what the logic does to a line; the ports in `openable` open, others fail.
class FakeSerialLine : public SerialLine
{
public:
    // A modem line as the dialer finds it: closed, and only port 3 opens.
    static FakeSerialLine closedModemLine()
    {
        FakeSerialLine line;
        line.open = false;
        line.openable = {3};
        return line;
    }

    bool setCommPort(int port) override
    {
        if (open || port < 1)
            return false;
        commPort = port;
        return true;
    }
    int CommPort() const override { return commPort; }
    bool setSettings(const QString &text) override
    {
        settings = text;
        return true;
    }
    bool setPortOpen(bool wanted) override
    {
        if (!wanted) {
            if (open)
                ++closes;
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
    void setInBufferCount(int count) override
    {
        if (count == 0)
            ++discards;
    }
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
    QString settings; // the last settings given
    QList<int> openable;
    QList<int> openAttempts;
    QList<QByteArray> writes; // what went out while open
    int outputCalls = 0;      // every attempt, open or not
    int closes = 0;           // closes of an open line
    int discards = 0;         // receive buffer emptied
};
