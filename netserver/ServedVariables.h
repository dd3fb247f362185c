#pragma once

#include "netserver/UpsSnapshot.h"

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

// The network tools' variables drawn from a snapshot: their names, values and descriptions,
// for the network server and for everything else that names the UPS's values as those tools
// do (the metrics).
namespace ServedVariables {

struct Info
{
    // The network tools' own description; nullptr where they have none.
    const char *description;
    bool number;
};

// Longest text a STRING variable of ours holds.
constexpr int StringLength = 64;

// Every variable that can be served; which of them are depends on the snapshot.
const QHash<QString, Info> &info();

// What the snapshot says at this moment. forcedShutdown: the FSD latch (a primary's FSD, or
// our own shutdown begun); readingStopped: our shutdown sequence no longer reads the UPS.
struct Source
{
    const UpsSnapshot &snapshot;
    bool forcedShutdown = false;
    bool readingStopped = false;

    bool stale() const { return !snapshot.linkUp || readingStopped; }
};

// ups.status: "OL", "OB LB", "FSD OB"...
QString statusText(const Source &source);
// ups.alarm: the UPS's faults as the network tools' Q1 driver words them; empty for none.
QString alarms(const UpsSnapshot &snapshot);
// The variables served, sorted by name, each with its value. While the data is stale only the
// status is served, and only once FSD is set, so that the clients still see it; otherwise
// nothing.
QList<std::pair<QString, QString>> list(const Source &source);

} // namespace ServedVariables
