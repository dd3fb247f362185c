/*
 * Defines the lcNet logging category, which by default starts at warnings.
 */
#include "netserver/NetLog.h"

Q_LOGGING_CATEGORY(lcNet, "kestrel.net", QtWarningMsg)
