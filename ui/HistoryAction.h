#pragma once

#include "history/BatteryConfig.h"

#include <functional>

class QAction;
class QWidget;

// The Analysis menu's History entry (objectName mnuHistory): opens the History window
// owned by `owner`, once, and brings it to the front while it is open. Captioned in
// the current language. `writePending` writes the replies the history recorder holds in
// memory, so that the window shows the running minute too.
// `battery`, when given, says the battery's install date and life as the window opens.
QAction *createHistoryAction(QWidget *owner, std::function<void()> writePending = {},
                             std::function<BatteryConfig()> battery = {});
// Its caption again, after a change of language (with ApplyMainCaptions).
void retranslateHistoryAction(QAction *action);
