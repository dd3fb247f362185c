/*
 * Defines the wake code's logging category with warnings as its threshold, which keeps qCDebug
 * lines silent by default.
 */
#include "wake/WakeLog.h"

Q_LOGGING_CATEGORY(lcWake, "kestrel.wake", QtWarningMsg)
