#pragma once

#include "wake/MacAddress.h"

#include <QHostAddress>
#include <QList>
#include <QString>

// Where the magic packets go; tests put a recorder in its place.
class WakeSender
{
public:
    virtual ~WakeSender() = default;
    // Empty when the packet went out, else why not.
    virtual QString send(const MacAddress &mac) = 0;
};

// The machines logged in to our server, by their addresses.
class WakePeers
{
public:
    virtual ~WakePeers() = default;
    virtual QList<QHostAddress> loggedInHosts() const = 0;
};
