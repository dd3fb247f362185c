#pragma once

class QTimer;

// Switches a timer on or off as a designed timer's Enabled property does:
// enabling a running timer leaves its interval running (QTimer::start would
// restart it); disabling a stopped one does nothing.
void setTimerEnabled(QTimer &timer, bool enabled);
