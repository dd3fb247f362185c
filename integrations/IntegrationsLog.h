#pragma once

#include <QLoggingCategory>

// Developer tracing, off unless QT_LOGGING_RULES="kestrel.integrations.debug=true" asks for it.
Q_DECLARE_LOGGING_CATEGORY(lcIntegrations)
