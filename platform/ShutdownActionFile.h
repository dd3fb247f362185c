#pragma once

#include "platform/ShutdownAction.h"

#include <QString>

class PlatformFile;

// Keeps the settings dialog's choice of shutdown action in platform.ini's [Shutdown] Action,
// where a hand-edited file keeps it too: one owner for the fact, next to the Command it stands
// beside. Kestrel.ini is left alone, its line's layout fixed.
//
// The program folder's platform.ini is written, every other line kept as it stands. A file found
// in the fallback folder is copied there first, since the program folder's replaces it whole.
// Empty on success, else why the file was not written.
QString saveShutdownAction(const PlatformFile &file, ShutdownAction action);
