#pragma once

class QTimer;

// Switches a timer on or off as a designed timer's Enabled property does:
// enabling a running timer leaves its interval running (QTimer::start would
// restart it); disabling a stopped one does nothing.
void setTimerEnabled(QTimer &timer, bool enabled);

// For a timer whose interval is whole seconds: it fires on the clock's whole seconds, so that
// the clock line, the poll and the 5 s checks share one wake-up instead of each waking the
// program at a phase of its own. Each interval keeps its length.
void tickOnWholeSeconds(QTimer &timer);
