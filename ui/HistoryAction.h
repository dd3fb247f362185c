#pragma once

class QAction;
class QWidget;

// The Analysis menu's History entry (objectName mnuHistory): opens the History window
// owned by `owner`, once, and brings it to the front while it is open. Captioned in
// the current language.
QAction *createHistoryAction(QWidget *owner);
// Its caption again, after a change of language (with ApplyMainCaptions).
void retranslateHistoryAction(QAction *action);
