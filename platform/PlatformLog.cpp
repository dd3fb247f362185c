/*
 * Defines the platform log category, silent below warnings unless logging rules enable more.
 */
#include "platform/PlatformLog.h"

Q_LOGGING_CATEGORY(lcPlatform, "kestrel.platform", QtWarningMsg)
