#pragma once

#include "integrations/IntegrationState.h"

#include <QJsonObject>

// The run's state as one JSON object, the same for every integration that hands it on (the
// HTTP status, a broker's retained state topic). Field names are snake_case, each value in
// the unit the README names; what is not known is null, never a made-up number.
class StatusJson
{
public:
    static QJsonObject object(const IntegrationState &state);

    // The words of the link and the shutdown phase as the object spells them.
    static QString linkWord(LinkState::Link link);
    static QString shutdownWord(ShutdownPhase phase);
};
