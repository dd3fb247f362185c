#pragma once

class frmMain;
class MainController;

// Connects the main window's events to its controller's handlers. When the
// window unloads, the run ends.
void connectMainWindow(frmMain &window, MainController &controller);
