#pragma once

class QWidget;

// Places a window in the middle of its screen. Called once from every window's
// load; no clamping, so a window larger than the screen gets a negative origin.
void CenterForm(QWidget *window);
