#pragma once

#include "integrations/IntegrationState.h"

#include <QByteArray>

// The state in Prometheus's text format, named as the network tools' exporter names them
// (network_ups_tools_<variable with '_' for '.'>, the status flags as
// network_ups_tools_ups_status{flag="OB"}), so that dashboards made for it work unchanged. The
// values are those the network server serves: none while they are stale.
class PrometheusMetrics
{
public:
    static inline const QByteArray ContentType =
        QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8");

    // Writes into `out`, which keeps its capacity from one scrape to the next.
    static void render(const IntegrationState &state, QByteArray &out);
};
