#pragma once

#include <QLoggingCategory>

// Developer tracing, off unless QT_LOGGING_RULES="kestrel.wake.debug=true" asks for it.
Q_DECLARE_LOGGING_CATEGORY(lcWake)
