/*
 * Defines the events' logging category; its debug lines are off by default.
 */
#include "integrations/EventsLog.h"

Q_LOGGING_CATEGORY(lcEvents, "kestrel.events", QtWarningMsg)
