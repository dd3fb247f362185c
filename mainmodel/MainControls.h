#pragma once

#include <QStringList>

class ControlModel;

// Defines every named control of the main window that the logic writes or
// ApplyMainCaptions captions, with its design state: Chinese design captions,
// the indicators' start colours, the hidden entries. Definition order is the
// window's own order (menus, state frame, bar view, meter view, information
// frame, warning strip, status bar), which the status query prints in.
void defineMainControls(ControlModel &controls);

// The names defineMainControls defines, in definition order.
QStringList mainControlNames();
