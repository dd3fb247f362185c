/*
 * Defines the history's logging category, silent below warnings unless logging rules say
 * otherwise.
 */
#include "history/HistoryLog.h"

Q_LOGGING_CATEGORY(lcHistory, "kestrel.history", QtWarningMsg)
