#pragma once

#include "mainmodel/ControlName.h"

#include <QList>

class ControlModel;

// Defines every named control of the main window with its design state:
// Chinese design captions, the indicators' start colours, the hidden entries.
// Definition order is the window's own order (menus, state frame, bar view,
// meter view, information frame, warning strip, status bar), which the status
// query prints in. Defining again puts every control back to its design.
void defineMainControls(ControlModel &controls);

// The names defineMainControls defines, in definition order.
QList<ControlName> mainControlNames();
