#pragma once

class QWidget;

// The History window of the running program (History.db and System.log in the program
// folder, the wall clock), from its module, which is loaded the first time. When the module
// cannot be loaded the user is told why, and there is no window.
QWidget *createHistoryWindow(QWidget *owner);
