/*
 * Defines the integrations' shared log category; warnings pass by default.
 */
#include "integrations/IntegrationsLog.h"

Q_LOGGING_CATEGORY(lcIntegrations, "kestrel.integrations", QtWarningMsg)
