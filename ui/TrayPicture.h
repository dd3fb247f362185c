#pragma once

#include "desktop/DesktopStatus.h"

#include <QColor>
#include <QImage>

// The tray's picture for a condition: a disc in the condition's colour with a white
// sign on it (a plug on mains, a battery on battery, an almost empty battery when it
// is low, "!" for a UPS fault, a cross when the link is lost).
QImage trayPicture(DesktopStatus::Condition condition, int size = 64);
QColor trayColour(DesktopStatus::Condition condition);
