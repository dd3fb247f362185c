/*
 * Defines the link's logging category; by default only warnings and above appear.
 */
#include "upslink/UpsLinkLog.h"

Q_LOGGING_CATEGORY(lcUpsLink, "kestrel.upslink", QtWarningMsg)
