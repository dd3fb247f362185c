/*
 * Defines the power code's logging category, with debug messages off by default.
 */
#include "power/PowerLog.h"

Q_LOGGING_CATEGORY(lcPower, "kestrel.power", QtWarningMsg)
