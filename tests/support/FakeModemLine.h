/*
 * A test sets `openable` beforehand, lets the dialer drive the overrides, then reads the port
 * attempts, written bytes and counters from the public fields.
 */
#pragma once

#include "dialer/ModemLine.h"

#include <QList>
#include <QString>

// Records what the dialer does to the modem line; the ports in `openable` open.
class FakeModemLine final : public ModemLine
{
public:
    bool setCommPort(int port) override
    {
        // The port number can change only while the line is closed, and numbers below 1 are
        // refused.
        if (open || port < 1)
            return false;
        commPort = port;
        return true;
    }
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
        // Each open request is recorded before its outcome is known. With the defaults port 1
        // fails, as only 3 is openable; after setCommPort(3) it succeeds.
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
        if (!open)
            return false;
        writes.append(bytes);
        return true;
    }

    bool open = false;
    int commPort = 1;
    QString settings;
    QList<int> openable{3};
    QList<int> openAttempts;
    QByteArrayList writes;
    int closes = 0;
    int discards = 0;
};
