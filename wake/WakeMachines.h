#pragma once

#include "wake/MacAddress.h"

#include <QHostAddress>
#include <QList>
#include <QString>

// A machine to wake once mains is back: its hardware address, and the address it logged in
// from when it was learned (null for one named in platform.ini).
struct WakeMachine
{
    MacAddress mac;
    QHostAddress address;

    // "00:1a:2b:3c:4d:5e (192.168.1.20)", or the hardware address alone.
    QString text() const;
};

// The machines an outage left to wake, kept in the program folder so that they are woken even
// when this run ends before mains is back (this machine went down too). One line each,
// "00:1a:2b:3c:4d:5e 192.168.1.20\n", "-" for no address; the file goes once none is left.
namespace WakeMachines {

QString fileName();

// Lines that are not a machine are left out; no file, no machines.
QList<WakeMachine> load(const QString &path);
// Replaces the file whole (none for an empty list); false with the reason on failure.
bool save(const QString &path, const QList<WakeMachine> &machines, QString *error);

} // namespace WakeMachines
