#pragma once

#include "integrations/IntegrationState.h"

// The README's example: on battery with a low battery, the count at 117 s, the link connected
// on COM1, after an information reply.
inline IntegrationState onBatteryCounting()
{
    IntegrationState s;
    s.upsName = QStringLiteral("kestrel");
    s.link = LinkState::Link::Connected;
    s.source = {LinkSource::Kind::SerialPort, 1, QString()};
    s.shutdown = ShutdownPhase::Counting;
    UpsSnapshot &u = s.ups;
    u.linkUp = true;
    u.power = {true, true, false, false};
    u.beeperOn = true;
    u.values = {0.0f, 219.5f, 45.0f, 23.0f, 49.9f, 25.0f};
    u.batteryVoltage = 1.92f;
    u.inputFaultVoltage = 140.0f;
    u.information = {QStringLiteral("KS-1000"), QStringLiteral("1000"), QStringLiteral("V3.0"),
                     QStringLiteral("220"),     QStringLiteral("50"),   QStringLiteral("4"),
                     QStringLiteral("12")};
    u.countdownSeconds = 117;
    return s;
}

// Mains normal, everything read, no count.
inline IntegrationState onMains()
{
    IntegrationState s = onBatteryCounting();
    s.shutdown = ShutdownPhase::Idle;
    s.ups.power = {};
    s.ups.values = {220.0f, 219.5f, 45.0f, 96.0f, 50.0f, 25.0f};
    s.ups.batteryVoltage = 2.25f;
    s.ups.countdownSeconds.reset();
    return s;
}
