/*
 * Defines the NUT link's logging category; debug lines are off by default.
 */
#include "upslink/NutLog.h"

Q_LOGGING_CATEGORY(lcNut, "kestrel.nut", QtWarningMsg)
