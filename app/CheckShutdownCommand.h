#pragma once

#include <QString>

// --check-shutdown: prints what a shutdown would do here, one item a line, and changes
// nothing. 0 when the power-off would be allowed, 1 when it would fail, and 1 when Kestrel.ini
// cannot be read or gives no battery time (a mains failure would shut down at once). platform.ini
// is the program folder's, else the one in `configFolder`. `switchOffTiming`, when given, says when
// the serial line's switch-off would be sent.
int runCheckShutdown(const QString &programFolder, const QString &configFolder,
                     const QString &switchOffTiming = QString());
