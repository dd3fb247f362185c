#pragma once

#include <QList>
#include <QString>

// A connection logged in to the network server: which machine, as whom, and which of the UPS
// names it monitors, the main one or a stage's.
struct NetworkLogin
{
    QString address; // the peer's address; "local" for the local socket
    QString user;
    QString upsName; // as configured: "kestrel", "kestrel-early"
    QString stage;   // the stage's name; empty for the main UPS name
    // Which served name: 0 for the main one, 1 + the stage's place in the configuration.
    int served = 0;
};

using NetworkLogins = QList<NetworkLogin>;
