#pragma once

#include "netserver/UpsSnapshot.h"
#include "power/ShutdownPhase.h"
#include "upslink/LinkState.h"

#include <QString>

// What the integrations (metrics, the JSON status, the status page, a broker) tell of the run,
// as values drawn from the typed state: the UPS as the network server shows it (the readings
// with a field that was not a number keeping the last value, the power flags, the information,
// the countdown's seconds), the link and its source, the shutdown phase and the UPS's name.
struct IntegrationState
{
    QString upsName = QStringLiteral("kestrel");
    UpsSnapshot ups;
    LinkState::Link link = LinkState::Link::Searching;
    LinkSource source;
    ShutdownPhase shutdown = ShutdownPhase::Idle;
};
