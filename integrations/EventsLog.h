#pragma once

#include <QLoggingCategory>

// kestrel.events: the monitor's events, the event command and the webhook.
Q_DECLARE_LOGGING_CATEGORY(lcEvents)
